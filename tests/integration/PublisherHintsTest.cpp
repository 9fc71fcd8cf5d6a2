// What mkpatchlist tells the vendor beyond publishing: its version, an empty
// release refused, a hint when the two folders look swapped, and what an older
// release left in the server folder (said, or removed with --prune, keeping
// everything any list there names).
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class PublisherHintsTest : public testsupport::PublisherFixture {
protected:
    // Publishes the release in from as list into server().
    toolrunner::Result publish(const std::string& from, const std::string& list,
                               std::vector<std::string> options = {})
    {
        options.insert(options.end(), {from, server(), list});
        return mkpatchlist(options);
    }
    void expectVerified(const std::string& list)
    {
        auto check = mkpatchlist({"--verify", server(), list});
        EXPECT_EQ(check.status, 0) << list << ": " << check.err;
    }
};

TEST_F(PublisherHintsTest, VersionIsTheProjectsOwn)
{
    auto result = mkpatchlist({"--version"});
    EXPECT_EQ(result.status, 0);
    // regex_match has to cover the whole output, the final newline included: "mkpatchlist 1.2.3"
    // and a newline passes, while "1.2" or an extra line fails.
    EXPECT_TRUE(std::regex_match(result.out, std::regex("mkpatchlist [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << result.out;
    EXPECT_NE(mkpatchlist({"--help"}).out.find("--version"), std::string::npos);
}

// Publishes a folder holding only a symbolic link, first plainly and then with --allow-empty. The
// second run must produce a list with nothing but its head, which --verify accepts.
TEST_F(PublisherHintsTest, EmptyReleaseIsRefusedUnlessAllowed)
{
    fs::create_directories(release());
    // Only what is skipped: still nothing to publish.
    ASSERT_EQ(::symlink("/etc/hostname", (release() + "/link").c_str()), 0);
    auto refused = publish(release(), "client.lst");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("holds no files: nothing to publish (--allow-empty publishes a list that names none)"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(server())) << "a refusal creates nothing";

    auto allowed = publish(release(), "client.lst", {"--allow-empty"});
    ASSERT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(readFile(server() + "/client.lst"), "<Head>\n");
    expectVerified("client.lst");
}

TEST_F(PublisherHintsTest, SwappedFoldersGetTheHintAndNothingAfterIt)
{
    writeFile(release() + "/data/main.dat", "main");
    for (int i = 0; i < 20; ++i)
        writeFile(release() + "/data/more" + std::to_string(i) + ".dat", "more");
    ASSERT_EQ(publish(release(), "client.lst").status, 0);

    auto swapped = mkpatchlist({server(), work / "elsewhere", "client.lst"});
    EXPECT_EQ(swapped.status, 1);
    ASSERT_NE(swapped.err.find("did you swap RELEASE_DIR and SERVER_DIR?"), std::string::npos) << swapped.err;
    // The hint is what to fix; a refusal per file after it would bury it.
    EXPECT_EQ(swapped.err.find("cannot publish"), std::string::npos) << swapped.err;
    EXPECT_EQ(swapped.err, "mkpatchlist: " + server() +
                               " holds names clients ask for (with a backslash) or a publisher's lock, as a "
                               "server folder does: did you swap RELEASE_DIR and SERVER_DIR?\n"
                               "mkpatchlist: nothing was written\n");
    EXPECT_FALSE(fs::exists(work / "elsewhere"));

    // A release with one bad name is not taken for a server folder.
    writeFile(release() + "/bad\\name", "x");
    auto bad = publish(release(), "client.lst");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err.find("did you swap"), std::string::npos) << bad.err;
}

TEST_F(PublisherHintsTest, LeftoversAreToldAndPrunedKeepingWhatAnyListNames)
{
    std::string patcher = work / "patcher-release";
    writeFile(patcher + "/Patch", "the patcher");
    writeFile(patcher + "/data/patcher.dat", "patcher data");
    ASSERT_EQ(publish(patcher, "patcher.lst").status, 0);

    writeFile(release() + "/client.sh", "client");
    writeFile(release() + "/data/main.dat", std::string(30000, 'm'));
    writeFile(release() + "/old/gone.txt", std::string(2048, 'g'));
    ASSERT_EQ(publish(release(), "client.lst", {"--gzip"}).status, 0);

    // The next client release: one file gone (its folder with it), one no
    // longer offered as a compressed copy.
    fs::remove_all(release() + "/old");
    writeFile(release() + "/data/main.dat", testsupport::randomBytes(3000, 5));
    writeFile(server() + "/notes.txt", "not named by any list");
    auto told = publish(release(), "client.lst", {"--gzip"});
    ASSERT_EQ(told.status, 0) << told.err;
    // gone.txt and its copy, main.dat's old copy and notes.txt, each once for its two names.
    EXPECT_NE(told.out.find("Left over: 4 files (2.1 KiB) in " + server() +
                            " that no list there names; --prune removes them"),
              std::string::npos)
        << told.out;
    EXPECT_TRUE(fs::exists(server() + "/old\\gone.txt"));

    auto pruned = publish(release(), "client.lst", {"--gzip", "--prune"});
    ASSERT_EQ(pruned.status, 0) << pruned.err;
    EXPECT_NE(pruned.out.find("Pruned 4 files (2.1 KiB) that no list in " + server() + " names"),
              std::string::npos)
        << pruned.out;
    for (const char* name : {"old", "old/gone.txt", "old\\gone.txt", "old\\gone.txt.gz", "data/main.dat.gz", "data\\main.dat.gz",
                             "notes.txt"})
        EXPECT_FALSE(fs::exists(server() + "/" + name)) << name;
    for (const char* name : {"Patch", ".\\Patch", "data/patcher.dat", "data\\patcher.dat", "patcher.lst",
                             "client.lst", "client.sh", ".\\client.sh", "data/main.dat", ".mkpatchlist.lock"})
        EXPECT_TRUE(fs::exists(server() + "/" + name)) << name;
    expectVerified("client.lst");
    expectVerified("patcher.lst");

    // Nothing left: nothing said.
    auto clean = publish(release(), "client.lst", {"--gzip"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    EXPECT_EQ(clean.out.find("Left over"), std::string::npos) << clean.out;
}

// Puts a broken second list beside a stray file. The publish itself goes through, but the exit
// status is 1 because the prune that was asked for did not happen.
TEST_F(PublisherHintsTest, PruneRemovesNothingWhenAListCannotBeRead)
{
    writeFile(release() + "/a.txt", "a");
    ASSERT_EQ(publish(release(), "client.lst").status, 0);
    writeFile(server() + "/stray.txt", "stray");
    // A list cut short: what it names is not known, so nothing counts as unnamed.
    writeFile(server() + "/patcher.lst", "<Head>\n<File Name=Patch Path=. Size=3");
    auto result = publish(release(), "client.lst", {"--prune"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot read the list " + server() + "/patcher.lst"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("the list was published, but nothing was pruned"), std::string::npos) << result.err;
    EXPECT_TRUE(fs::exists(server() + "/stray.txt"));
    // The new client list is in place and sound although the run reported failure.
    expectVerified("client.lst");
}

} // namespace
