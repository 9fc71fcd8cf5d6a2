// Patch killed (SIGKILL) in the middle of a large file: the next start asks
// only for the rest, guarded by the validator the part was fetched with, and
// a file that changed on the server in between is fetched whole.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <thread>

#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

namespace {

using e2e::Program;
using e2e::ReleaseFile;
using Route = testsupport::ScriptedHttpServer::Route;
using testsupport::exists;
using testsupport::readFile;

int64_t sizeOf(const std::string& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        e2e::adoptOrphans();
        e2e::writeFileWithMode(install / "Patch", readFile(e2e::binary("Patch")), 0755);
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
        char name[32];
        std::snprintf(name, sizeof name, "tmpfile-%08x", e2e::listChecksum("data\\big.bin"));
        partial = install / name;
    }

    // The list for content (published to a scratch folder; only its text is served).
    std::string listFor(const std::string& content)
    {
        testsupport::TempDir scratch;
        return e2e::publish(scratch.path(), "patch", "client.lst", {{"data", "big.bin", content, false, 0}});
    }

    // The server: first a list and a file that stalls half-way, then what follows.
    void serve(const Route& nextList, const Route& nextFile)
    {
        Route list;
        list.body = listFor(first);
        list.then = {nextList};
        Route file;
        file.body = first;
        file.extraHeaders = "ETag: \"first\"\r\n";
        file.ranges = true;
        file.bodyStallAfter = static_cast<double>(first.size() / 2);
        file.stallSeconds = 120;
        file.then = {nextFile};
        server.route("/patch/client.lst", list);
        server.route("/patch/data\\big.bin", file);
        server.start();
        testsupport::writeFile(install / "patch.cfg",
                               e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                {"HTTP_SERVER", server.server()},
                                                {"HTTP_DIR", "/patch"},
                                                {"LATEST_PATCHER", "client.lst"},
                                                {"LATEST_CLIENT", "client.lst"},
                                                {"PATCHER_EXE", "Patch"},
                                                {"CLIENT_EXE", "client.sh"},
                                                {"NETWORK_TIMEOUT", "30"}}));
    }

    // Runs Patch until its partial file holds a good part of the first half,
    // then kills it; answers how much the partial file kept.
    int64_t killHalfWay()
    {
        Program patch(install / "Patch", {"Patch", "Quillet.exe", "-c", "patch.cfg"}, install.path(),
                      logs / "killed-out.txt", logs / "killed-err.txt");
        const int64_t enough = static_cast<int64_t>(first.size() * 2 / 5);
        EXPECT_TRUE(e2e::waitUntil([&] { return sizeOf(partial) >= enough; }, 60)) << patch.err();
        // What is still in the program's buffers reaches the file, or is lost with the kill.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        patch.signal(SIGKILL);
        EXPECT_TRUE(patch.waitFor(10));
        EXPECT_EQ(patch.status(), 128 + SIGKILL);
        EXPECT_TRUE(exists(partial + ".resume"));
        return sizeOf(partial);
    }

    // The next start, to its end.
    void runAgain()
    {
        std::remove((install / "started.txt").c_str());
        Program patch(install / "Patch", {"Patch", "Quillet.exe", "-c", "patch.cfg"}, install.path(),
                      logs / "again-out.txt", logs / "again-err.txt");
        ASSERT_TRUE(patch.waitFor(60));
        EXPECT_EQ(patch.status(), 0) << patch.err();
        EXPECT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
        e2e::reapOrphan("client.sh", 10);
    }

    std::vector<std::string> fileRequests() const
    {
        std::vector<std::string> out;
        for (const auto& line : server.requests())
            if (line.rfind("/patch/data", 0) == 0)
                out.push_back(line);
        return out;
    }

    testsupport::TempDir install;
    testsupport::TempDir logs;
    testsupport::ScriptedHttpServer server;
    std::string partial;
    const std::string first = testsupport::randomBytes(4 * 1024 * 1024, 61);
};

TEST_F(ResumeTest, KilledRunIsResumedByTheNextStartForTheRestOnly)
{
    Route list;
    list.body = listFor(first);
    Route file;
    file.body = first;
    file.extraHeaders = "ETag: \"first\"\r\n";
    file.ranges = true;
    serve(list, file);

    const int64_t kept = killHalfWay();
    ASSERT_GT(kept, 0);
    runAgain();

    EXPECT_EQ(readFile(install / "data/big.bin"), first);
    EXPECT_EQ(fileRequests(), (std::vector<std::string>{"/patch/data\\big.bin",
                                                        "/patch/data\\big.bin bytes=" + std::to_string(kept) + "-"}));
    // The second run moved only what the first did not keep.
    EXPECT_LE(static_cast<double>(first.size() - static_cast<size_t>(kept)), 0.6 * static_cast<double>(first.size()));
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(partial + ".resume"));
}

TEST_F(ResumeTest, FileChangedOnTheServerBetweenTheRunsIsFetchedWhole)
{
    // Of the same size, so only the validator tells the two apart.
    const std::string second = testsupport::randomBytes(first.size(), 62);
    Route list;
    list.body = listFor(second);
    Route file;
    file.body = second;
    file.extraHeaders = "ETag: \"second\"\r\n";
    file.ranges = true;
    serve(list, file);

    const int64_t kept = killHalfWay();
    ASSERT_GT(kept, 0);
    runAgain();

    // The rest was asked for, guarded: the server's file is another one now, so all of it came.
    EXPECT_EQ(fileRequests(), (std::vector<std::string>{"/patch/data\\big.bin",
                                                        "/patch/data\\big.bin bytes=" + std::to_string(kept) + "-"}));
    EXPECT_EQ(readFile(install / "data/big.bin"), second);
    EXPECT_FALSE(exists(partial));
    EXPECT_FALSE(exists(partial + ".resume"));
}

} // namespace
