// What a release's "Remove" entries may reach, on the platform's interfaces
// only (so on both builds): a file the record says this list installed and
// the new list does not name, a plain file with one name inside the
// installation; nothing else. The record of installed files: a round trip,
// and a damaged one refused.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "patchcore/Element.h"
#include "patchcore/TrustException.h"
#include "patchcore/src/install/InstalledFiles.h"
#include "patchcore/src/install/ReleaseRemovals.h"
#include "platform/File.h"
#include "tests/support/TestSupport.h"

namespace {

struct StatusLog : ProgressListener {
    void setStatus(std::string text) override { lines.push_back(std::move(text)); }
    std::vector<std::string> lines;
};

std::unique_ptr<Element> entry(const char* tag, const std::string& path, const std::string& name)
{
    auto element = std::make_unique<Element>(tag);
    element->setAttribute("Name", name);
    element->setAttribute("Path", path);
    return element;
}

} // namespace

TEST(ReleaseRemovalsTest, OnlyAFileThisListInstalledAndNoLongerNamesGoes)
{
    testsupport::TempDir dir;
    testsupport::writeFile(dir / "outside.dat", "outside");
    testsupport::writeFile(dir / "inst/data/old.dat", "old");
    testsupport::writeFile(dir / "inst/data/mine.dat", "the player's");
    testsupport::writeFile(dir / "inst/data/keep.dat", "kept");
    testsupport::writeFile(dir / "inst/data/other.dat", "another list's");
    ASSERT_FALSE(platform::createHardLink(platform::NativeName{dir / "outside.dat"},
                                          platform::NativeName{dir / "inst/data/second.dat"}));
    ASSERT_FALSE(platform::createDirectory(dir / "inst/data/folder.dat", platform::IfExists::fail));
    testsupport::ScopedCwd cwd(dir / "inst");
    {
        InstalledFiles record;
        ASSERT_TRUE(record.load());
        ASSERT_TRUE(record.record("client.lst", {"data\\old.dat", "data\\keep.dat", "data\\second.dat",
                                                 "data\\folder.dat", "..\\outside.dat", "data\\gone.dat"}));
        ASSERT_TRUE(record.record("patcher.lst", {"data\\other.dat"}));
    }
    PatchList list;
    list.append(entry("File", "data", "keep.dat"));
    for (const char* name : {"old.dat", "mine.dat", "keep.dat", "other.dat", "second.dat", "folder.dat",
                             "gone.dat"})
        list.append(entry("Remove", "data", name));
    list.append(entry("Remove", "..", "outside.dat"));
    StatusLog log;
    ReleaseRemovals(list, "client.lst").apply(log);

    EXPECT_FALSE(platform::fileExists("data\\old.dat"));
    for (const char* kept : {"data\\mine.dat", "data\\keep.dat", "data\\other.dat", "data\\second.dat",
                             "data\\folder.dat", "..\\outside.dat"})
        EXPECT_TRUE(platform::fileExists(kept)) << kept;
    EXPECT_EQ(testsupport::readFile(dir / "outside.dat"), "outside");
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "Removing data\\old.dat...",
                             "Left data\\second.dat in place: it is no longer a plain file of this installation",
                             "Left data\\folder.dat in place: it is no longer a plain file of this installation"}));
    InstalledFiles after;
    ASSERT_TRUE(after.load());
    EXPECT_EQ(after.paths("client.lst"), std::set<std::string>{"data\\keep.dat"});
    EXPECT_EQ(after.paths("patcher.lst"), std::set<std::string>{"data\\other.dat"});
}

TEST(ReleaseRemovalsTest, ADamagedRecordIsRefusedNeverReadAsEmpty)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    {
        InstalledFiles record;
        ASSERT_TRUE(record.record("client.lst", {"data\\a.dat", "data\\b.dat"}));
    }
    const std::string whole = testsupport::readFile(dir / InstalledFiles::fileName);
    ASSERT_EQ(whole, "# the files each signed patch list installed here\nlist client.lst\ndata\\a.dat\n"
                     "data\\b.dat\nend client.lst\n");
    const std::string damaged[] = {"", std::string(300, '\0'), whole.substr(0, whole.size() - 1),
                                   whole.substr(0, whole.find("end ")), "data\\a.dat\n",
                                   "list client.lst\n\nend client.lst\n"};
    PatchList list;
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        testsupport::writeFile(dir / InstalledFiles::fileName, text);
        InstalledFiles record;
        EXPECT_FALSE(record.load());
        EXPECT_THROW(ReleaseRemovals(list, "client.lst"), TrustException);
    }
    testsupport::writeFile(dir / InstalledFiles::fileName, whole);
    InstalledFiles record;
    ASSERT_TRUE(record.load());
    EXPECT_EQ(record.paths("client.lst"), (std::set<std::string>{"data\\a.dat", "data\\b.dat"}));
    EXPECT_FALSE(record.record("client.lst", {"data\\a\ndat"}));
}
