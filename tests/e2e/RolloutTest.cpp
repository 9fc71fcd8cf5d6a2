// A staged rollout and a channel, from mkpatchlist to installations served by
// nginx: installations with keys on either side of the share's line get the
// rollout's release or stay on the previous one, an installation without keys
// stays on the previous one (the vendor's choice for old clients), raising the
// share copies no file again and keeps those already in, 100 gives every
// installation the release; a beta tester's configuration follows beta.lst.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

ino_t inodeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class RolloutTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* release : {"r1", "r2", "beta"}) {
            writeFile(work / release + "/client.sh", "#!/bin/sh\necho started > client-started.txt\n");
            ASSERT_EQ(::chmod((work / release + "/client.sh").c_str(), 0755), 0);
            writeFile(work / release + "/data/main.dat", std::string("release ") + release + "\n");
            writeFile(work / release + "/data/same.dat", std::string(5000, 's'));
        }
        auto made = toolrunner::run({e2e::binary("mkpatchlist"), "--new-key", work / "key"}, logs.path());
        ASSERT_EQ(made.status, 0) << made.err;
        const size_t at = made.out.find("PATCHLIST_KEYS=");
        ASSERT_NE(at, std::string::npos) << made.out;
        keysLine = made.out.substr(at, made.out.find('\n', at) - at);
        publish({"--gzip", "--sign", work / "key", work / "r1", server(), "client.lst"});
        nginx = std::make_unique<testsupport::NginxServer>(work / "www");
    }

    std::string server() const { return work / "www/patch"; }

    void publish(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), e2e::binary("mkpatchlist"));
        auto run = toolrunner::run(arguments, logs.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        lastOut = run.out;
    }

    // An installation with its bucket (none: it draws one), with keys or without.
    std::string installation(const std::string& name, int bucket, bool keys,
                             const std::string& list = "client.lst", const std::string& dir = "patch")
    {
        const std::string folder = work / name;
        writeFile(folder + "/patch.cfg",
                  "APPLICATION_NAME=Rollout\nQUILLETER_EXE=Quillet\nCLIENT_EXE=client.sh\n"
                  "LATEST_CLIENT=" +
                      list + "\nHTTP_SERVER=" + nginx->server() + "\nHTTP_DIR=" + dir +
                      "\nFTP_SERVER=ftp.invalid\nFTP_DIR=" + dir +
                      "\n"
                      "NETWORK_TIMEOUT=10\n" +
                      (keys ? keysLine + "\n" : ""));
        if (bucket >= 0)
            writeFile(folder + "/patchlist.bucket",
                      "# this installation's place in staged rollouts, 0 to 9999\n" + std::to_string(bucket) +
                          "\n");
        return folder;
    }

    // Runs Patch in the installation; the release its data/main.dat is from.
    std::string update(const std::string& folder)
    {
        fs::remove(folder + "/client-started.txt");
        auto run = toolrunner::run({e2e::binary("Patch"), "Quillet.exe", "-c", "patch.cfg"}, logs.path(),
                                   folder, toolrunner::consoleEnvironment());
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(folder + "/client-started.txt") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::exists(folder + "/client-started.txt")) << run.out << run.err;
        EXPECT_EQ(readFile(folder + "/data/same.dat"), std::string(5000, 's'));
        return readFile(folder + "/data/main.dat");
    }

    TempDir work, logs;
    std::string keysLine, lastOut;
    std::unique_ptr<testsupport::NginxServer> nginx;
};

TEST_F(RolloutTest, TheShareGetsTheReleaseTheOthersStayAndOneHundredEndsIt)
{
    const std::string in = installation("in", 999, true), out = installation("out", 1000, true),
                      old = installation("old", -1, false), drawn = installation("drawn", -1, true);
    for (const std::string& folder : {in, out, old})
        EXPECT_EQ(update(folder), "release r1\n");

    publish({"--gzip", "--sign", work / "key", "--rollout", "10", work / "r2", server(), "client.lst"});
    EXPECT_EQ(update(in), "release r2\n");
    EXPECT_EQ(update(out), "release r1\n");
    EXPECT_EQ(update(old), "release r1\n") << "clients without keys stay on the previous release";
    // An installation without a bucket draws one and keeps it.
    update(drawn);
    const std::string bucket = readFile(drawn + "/patchlist.bucket");
    update(drawn);
    EXPECT_EQ(readFile(drawn + "/patchlist.bucket"), bucket);
    // Old clients fetch the previous release at its usual names.
    EXPECT_EQ(readFile(server() + "/data/main.dat"), "release r1\n");

    // Raising the share: the same release, no file copied again.
    const ino_t before = inodeOf(server() + "/client.lst.rollout/data/main.dat");
    publish({"--gzip", "--sign", work / "key", "--rollout", "50", work / "r2", server(), "client.lst"});
    EXPECT_NE(lastOut.find("no file is copied"), std::string::npos) << lastOut;
    EXPECT_EQ(inodeOf(server() + "/client.lst.rollout/data/main.dat"), before);
    EXPECT_EQ(update(in), "release r2\n");
    EXPECT_EQ(update(out), "release r2\n");
    // A lower share sends nobody back.
    publish({"--gzip", "--sign", work / "key", "--rollout", "5", work / "r2", server(), "client.lst"});
    EXPECT_EQ(update(in), "release r2\n");
    EXPECT_EQ(update(out), "release r2\n");
    auto verified = toolrunner::run(
        {e2e::binary("mkpatchlist"), "--verify", "--keys", keysLine.substr(15), server(), "client.lst"},
        logs.path());
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("client.lst.rollout"), std::string::npos) << verified.out;

    publish({"--gzip", "--sign", work / "key", "--rollout", "100", work / "r2", server(), "client.lst"});
    EXPECT_EQ(update(old), "release r2\n");
    EXPECT_EQ(update(in), "release r2\n");
    EXPECT_EQ(update(out), "release r2\n");
}

TEST_F(RolloutTest, RolloutWithoutSignIsRefusedAndPrunesKeepTheRolloutFolder)
{
    auto refused = toolrunner::run(
        {e2e::binary("mkpatchlist"), "--rollout", "10", work / "r2", server(), "client.lst"}, logs.path());
    EXPECT_NE(refused.status, 0) << refused.err;
    EXPECT_NE(refused.err.find("--rollout needs --sign"), std::string::npos) << refused.err;
    publish({"--sign", work / "key", "--rollout", "10", work / "r2", server(), "client.lst"});
    // Another list of the folder (the patcher's) published with --prune.
    writeFile(work / "patcher/Patch.dat", "the patcher\n");
    publish({"--sign", work / "key", "--prune", work / "patcher", server(), "patcher.lst"});
    EXPECT_TRUE(fs::exists(server() + "/client.lst.rollout/data/main.dat")) << lastOut;
    EXPECT_TRUE(fs::exists(server() + "/client.lst.rollout/client.lst.rollout")) << lastOut;
}

// A channel has a server folder of its own beside the main one: two lists in
// one folder would share the live names of their files.
TEST_F(RolloutTest, ABetaTesterFollowsTheBetaChannel)
{
    publish({"--gzip", "--sign", work / "key", work / "beta", work / "www/patch-beta", "beta.lst"});
    const std::string tester = installation("tester", 5000, true, "beta.lst", "patch-beta"),
                      player = installation("player", 5000, true);
    EXPECT_EQ(update(tester), "release beta\n");
    EXPECT_EQ(update(player), "release r1\n");
}

} // namespace
