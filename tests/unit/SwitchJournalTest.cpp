// The journal of a release's switch: what it writes down comes back whole
// from the disk whatever the names hold, carrying it out again after it was
// done (wholly or in part) changes nothing, and a journal that is not whole
// or names a place outside the server folder is refused before anything moves.
#include "tools/SwitchJournal.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

using testsupport::exists;
using testsupport::listTree;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

class SwitchJournalTest : public ::testing::Test {
protected:
    std::string stage() const { return server / ".mkpatchlist-stage-x"; }
    std::string journalText() const { return readFile(stage() + "/" + SwitchJournal::fileName); }

    // A journal of two files, one in folders, one of them with a tab, a "%"
    // and a control byte in its name, and a list.
    SwitchJournal written()
    {
        writeFile(stage() + "/.n0-", "zero");
        writeFile(stage() + "/.n1-", "one");
        writeFile(stage() + "/.mkpatchlist-list", "the list");
        SwitchJournal journal(server.path(), stage());
        journal.addFolder(server / "data");
        journal.addFolder(server / "data/odd\tfolder");
        journal.addMove(stage() + "/.n0-", server / "data/odd\tfolder/100%\x01.txt");
        journal.addMove(stage() + "/.n1-", server / "top.txt");
        journal.setList(stage() + "/.mkpatchlist-list", "client.lst");
        std::string error;
        EXPECT_TRUE(journal.write(error)) << error;
        return journal;
    }

    TempDir server;
};

} // namespace

TEST_F(SwitchJournalTest, WhatIsReadBackIsCarriedOutAndAgainChangesNothing)
{
    written();
    SwitchJournal journal(server.path(), stage());
    std::string error;
    ASSERT_TRUE(journal.read(error)) << error;
    EXPECT_EQ(journal.listName(), "client.lst");
    // The first file already moved, as a run killed after its rename left it.
    std::rename((stage() + "/.n0-").c_str(), (server / "elsewhere").c_str());
    ASSERT_TRUE(journal.carryOut(error)) << error;
    EXPECT_EQ(readFile(server / "top.txt"), "one");
    EXPECT_EQ(readFile(server / "client.lst"), "the list");
    EXPECT_FALSE(exists(stage() + "/" + SwitchJournal::fileName));

    writeFile(stage() + "/.n0-", "zero");
    ASSERT_TRUE(journal.write(error)) << error;
    ASSERT_TRUE(journal.carryOut(error)) << error;
    EXPECT_EQ(readFile(server / "data/odd\tfolder/100%\x01.txt"), "zero");
    // Done: nothing is staged any more, and carrying it out again changes nothing.
    ASSERT_TRUE(journal.write(error)) << error;
    ASSERT_TRUE(journal.carryOut(error)) << error;
    EXPECT_EQ(listTree(stage()), std::vector<std::string>{});
    EXPECT_EQ(readFile(server / "client.lst"), "the list");
    EXPECT_EQ(readFile(server / "top.txt"), "one");
}

struct Damage {
    const char* label;
    std::string (*apply)(const std::string& text);
    const char* message;
};

const Damage damages[] = {
    {"CutShort", [](const std::string& text) { return text.substr(0, text.find("list\t")); }, "is cut short"},
    {"OtherVersion",
     [](const std::string& text) { return "mkpatchlist switch journal 9" + text.substr(text.find('\n')); },
     "is not a journal this mkpatchlist can carry out"},
    {"OutOfTheFolder",
     [](const std::string& text) {
         std::string changed = text;
         changed.replace(changed.find("top.txt"), 7, "../top.txt");
         return changed;
     },
     "holds a line this mkpatchlist cannot read: move\\t.n1-\\t../top.txt"},
    {"BadEscape",
     [](const std::string& text) {
         std::string changed = text;
         changed.replace(changed.find("%25"), 3, "%G5");
         return changed;
     },
     "holds a line this mkpatchlist cannot read"},
};

class SwitchJournalDamageTest : public SwitchJournalTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(SwitchJournalDamageTest, IsRefusedBeforeAnythingMoves)
{
    written();
    writeFile(stage() + "/" + SwitchJournal::fileName, GetParam().apply(journalText()));
    SwitchJournal journal(server.path(), stage());
    std::string error;
    EXPECT_FALSE(journal.read(error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
    EXPECT_FALSE(exists(server / "top.txt"));
}

INSTANTIATE_TEST_SUITE_P(Damages, SwitchJournalDamageTest, ::testing::ValuesIn(damages),
                         [](const auto& info) { return std::string(info.param.label); });
