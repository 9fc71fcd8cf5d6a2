// mkpatchlist never breaks the folder clients are served from: a publish that
// fails, is killed or is still running leaves the old release served exactly
// (old list, old files, --verify passes), a second publish into the folder is
// refused, a release file swapped for a pipe or link is neither waited on nor
// followed, and what it creates there is readable by a server running as
// another user whatever the umask.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ProgramRunner.h"
#include "tests/support/PublisherFixture.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Large enough that copying it takes a while, so a stopped publish is caught
// inside it; sparse, so it costs no disk in the release.
constexpr off_t bigSize = 128LL * 1024 * 1024;

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous); }

private:
    mode_t previous;
};

unsigned modeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0;
}

class PublisherLiveFolderTest : public testsupport::PublisherFixture {
protected:
    PublisherLiveFolderTest() { runLimit = std::chrono::seconds(30); }

    // The first release, published: three small files and a copy.
    void publishOldRelease()
    {
        writeFile(release() + "/a.txt", "old a");
        writeFile(release() + "/data/b.txt", "old b");
        writeFile(release() + "/data/z.txt", "old z");
        writeFile(release() + "/data/text.txt", std::string(20000, 'o'));
        auto result = publish({"--gzip"});
        ASSERT_EQ(result.status, 0) << result.err;
        oldList = readFile(server() + "/client.lst");
    }
    // The second release over the first, not yet published.
    void changeRelease()
    {
        writeFile(release() + "/a.txt", "new a");
        writeFile(release() + "/data/b.txt", "new b");
        writeFile(release() + "/data/z.txt", "new z");
        writeFile(release() + "/data/text.txt", std::string(20000, 'n'));
    }
    // The folder serves the first release exactly, under both names, with
    // nothing of a publish left in it.
    void expectOldReleaseServed()
    {
        EXPECT_EQ(readFile(server() + "/client.lst"), oldList);
        EXPECT_EQ(readFile(server() + "/a.txt"), "old a");
        EXPECT_EQ(readFile(server() + "/.\\a.txt"), "old a");
        EXPECT_EQ(readFile(server() + "/data/b.txt"), "old b");
        EXPECT_EQ(readFile(server() + "/data\\b.txt"), "old b");
        EXPECT_EQ(readFile(server() + "/data\\z.txt"), "old z");
        auto check = verify();
        EXPECT_EQ(check.status, 0) << check.err;
    }
    void expectNothingLeftOver()
    {
        for (const auto& entry : fs::recursive_directory_iterator(server())) {
            std::string name = entry.path().filename();
            // The lock and the releases kept for --rollback stay.
            EXPECT_TRUE(name == ".mkpatchlist.lock" || name == ".mkpatchlist.releases" ||
                        name.find(".mkpatchlist") == std::string::npos)
                << "left over: " << entry.path();
        }
    }
    // A publish of the release with a big file, stopped (SIGSTOP) while it
    // copies that file: after a.txt, before everything in data/.
    std::unique_ptr<e2e::Program> startStoppedPublish()
    {
        std::string big = release() + "/m.big";
        writeFile(big, "");
        EXPECT_EQ(::truncate(big.c_str(), bigSize), 0);
        auto program = std::make_unique<e2e::Program>(
            tool, std::vector<std::string>{tool, "--gzip", "--jobs", "1", release(), server(), "client.lst"}, work.path(),
            logs / "stopped.out", logs / "stopped.err");
        // Bounded: the phase line comes within milliseconds of the start.
        for (int i = 0; i < 10000 && program->out().find("Checksumming") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // a.txt takes microseconds, the big file hundreds of milliseconds.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        program->signal(SIGSTOP);
        EXPECT_NE(program->out().find("Checksumming"), std::string::npos) << program->err();
        return program;
    }

    std::string oldList;
};

struct StagingFault {
    const char* label;
    void (*apply)(const std::string& release, const std::string& server);
    const char* message;
};

// Each found only after other files were copied: it must not matter.
const StagingFault stagingFaults[] = {
    {"FlatNameTooLong",
     [](const std::string& release, const std::string&) {
         // Each folder fits a name; the name clients ask for (joined by "\") does not.
         writeFile(release + "/" + std::string(130, 'p') + "/" + std::string(130, 'q') + "/long.txt", "x");
     },
     "is too long for the server's file system"},
    {"FolderWhereAFileGoes",
     [](const std::string& release, const std::string& server) {
         writeFile(release + "/data/zz.txt", "file now");
         fs::create_directories(server + "/data/zz.txt");
     },
     "a folder has that name"},
    {"FileWhereAFolderGoes",
     [](const std::string& release, const std::string& server) {
         writeFile(release + "/zz/inner.txt", "folder now");
         writeFile(server + "/zz", "in the way");
     },
     "something else has that name"},
};

class PublisherStagingFaultTest : public PublisherLiveFolderTest,
                                  public ::testing::WithParamInterface<StagingFault> {};

TEST_P(PublisherStagingFaultTest, FailedPublishLeavesTheOldReleaseServed)
{
    publishOldRelease();
    changeRelease();
    GetParam().apply(release(), server());
    auto result = publish({"--gzip", "--jobs", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("the server folder still serves the old release"), std::string::npos) << result.err;
    expectOldReleaseServed();
    expectNothingLeftOver();
}

INSTANTIATE_TEST_SUITE_P(Faults, PublisherStagingFaultTest, ::testing::ValuesIn(stagingFaults),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PublisherLiveFolderTest, RunningOrKilledPublishLeavesTheOldReleaseServed)
{
    publishOldRelease();
    changeRelease();
    auto running = startStoppedPublish();
    // What a client fetching now gets: the old list and the old files.
    expectOldReleaseServed();
    running->killGroup();
    ASSERT_TRUE(running->waitFor(10));
    expectOldReleaseServed();

    // The next publish clears what the killed one left and goes live.
    fs::remove(release() + "/m.big");
    auto result = publish({"--gzip"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(readFile(server() + "/data\\b.txt"), "new b");
    EXPECT_EQ(verify().status, 0);
    expectNothingLeftOver();
}

TEST_F(PublisherLiveFolderTest, SecondPublishIntoTheFolderIsRefusedWhileOneRuns)
{
    publishOldRelease();
    changeRelease();
    auto running = startStoppedPublish();
    auto second = publish({"--gzip"});
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(second.err.find("another mkpatchlist is publishing into " + server()), std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("publish again when it has ended"), std::string::npos) << second.err;
    expectOldReleaseServed();

    running->signal(SIGCONT);
    ASSERT_TRUE(running->waitFor(60));
    EXPECT_EQ(running->status(), 0) << running->err();
    EXPECT_EQ(readFile(server() + "/data\\b.txt"), "new b");
    EXPECT_EQ(verify().status, 0);
    // The hold ended with the first publish.
    EXPECT_EQ(publish({"--gzip"}).status, 0);
}

struct Swap {
    const char* label;
    void (*apply)(const std::string& path, const std::string& outside);
};

const Swap swaps[] = {
    {"Pipe",
     [](const std::string& path, const std::string&) {
         fs::remove(path);
         ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
     }},
    {"LinkOutside",
     [](const std::string& path, const std::string& outside) {
         fs::remove(path);
         ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
     }},
};

class PublisherSwapTest : public PublisherLiveFolderTest, public ::testing::WithParamInterface<Swap> {};

TEST_P(PublisherSwapTest, FileSwappedDuringThePublishIsRefusedNotFollowed)
{
    publishOldRelease();
    changeRelease();
    writeFile(work / "secret", "not part of any release");
    auto running = startStoppedPublish();
    GetParam().apply(release() + "/data/z.txt", work / "secret");
    running->signal(SIGCONT);
    ASSERT_TRUE(running->waitFor(30)) << "the publish hangs on what was swapped in";
    EXPECT_EQ(running->status(), 1);
    EXPECT_NE(running->err().find("cannot publish data/z.txt: it was replaced by"), std::string::npos)
        << running->err();
    expectOldReleaseServed();
    expectNothingLeftOver();
}

INSTANTIATE_TEST_SUITE_P(Swaps, PublisherSwapTest, ::testing::ValuesIn(swaps),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PublisherLiveFolderTest, WhatItCreatesIsReadableByOthersWhateverTheUmask)
{
    writeFile(release() + "/top.txt", "top");
    writeFile(release() + "/data/sounds/bell.txt", std::string(20000, 'b'));
    ASSERT_EQ(::chmod((release() + "/top.txt").c_str(), 0600), 0);
    std::string nestedServer = work / "srv/www/patch";
    {
        ScopedUmask mask(077);
        auto result = mkpatchlist({"--gzip", release(), nestedServer, "client.lst"});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const char* folder : {"srv", "srv/www", "srv/www/patch", "srv/www/patch/data",
                               "srv/www/patch/data/sounds"})
        EXPECT_EQ(modeOf(work / folder), 0755u) << folder;
    for (const char* file : {"client.lst", ".mkpatchlist.lock", "top.txt", ".\\top.txt", "data/sounds/bell.txt",
                             "data\\sounds\\bell.txt", "data/sounds/bell.txt.gz", "data\\sounds\\bell.txt.gz"})
        EXPECT_EQ(modeOf(nestedServer + "/" + file), 0644u) << file;
    auto check = mkpatchlist({"--verify", nestedServer, "client.lst"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err.find("warning"), std::string::npos) << check.err;
}

struct Unreadable {
    const char* path; // below the server folder ("" for the folder itself)
    unsigned mode;
    const char* named; // how the warning names it
};

TEST_F(PublisherLiveFolderTest, VerifyWarnsOfWhatOthersCannotRead)
{
    writeFile(release() + "/top.txt", "top");
    writeFile(release() + "/data/main.dat", "main");
    writeFile(release() + "/data/sounds/bell.txt", "bell");
    const Unreadable cases[] = {
        {"data/main.dat", 0600, "data\\main.dat: others cannot read it (mode 0600)"},
        {"data\\main.dat", 0640, "data\\main.dat: others cannot read it (mode 0640)"},
        {"data/sounds", 0700, "the folder data/sounds: others cannot list or enter it (mode 0700)"},
        {"data", 0751, "the folder data: others cannot list or enter it (mode 0751)"},
        {"", 0710, nullptr},
    };
    for (const Unreadable& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove_all(server());
        ASSERT_EQ(publish().status, 0);
        std::string path = std::string(c.path).empty() ? server() : server() + "/" + c.path;
        // Apart from the nested file, the backslash name is a separate file here.
        if (std::string(c.path) == "data\\main.dat") {
            fs::remove(path);
            writeFile(path, "main");
        }
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        auto check = verify();
        EXPECT_EQ(check.status, 0) << "only a warning: the server may run as the owner";
        std::string expected = std::string(c.path).empty()
                                   ? "mkpatchlist: warning: the folder " + server() +
                                         ": others cannot list or enter it (mode 0710)"
                                   : "mkpatchlist: warning: " + std::string(c.named);
        EXPECT_NE(check.err.find(expected), std::string::npos) << check.err;
        EXPECT_EQ(check.err.find("top.txt"), std::string::npos) << check.err;
    }
}

} // namespace
