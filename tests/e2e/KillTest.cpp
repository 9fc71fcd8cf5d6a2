// Patch killed (SIGKILL) at several points of a large update: no client file
// is ever seen partly written, and the next run of the chain always ends with
// exactly the release on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

namespace {

using e2e::Program;
using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

struct KillPoint {
    const char* label;
    // What Patch's output (or the installation) must show before the kill.
    std::string outputSeen;    // a line Patch printed, "" for none
    int occurrences = 1;       // how often that line must have appeared
    bool listArrived = false;  // "tmpfile" exists
    double delaySeconds = 0;   // then wait this long
    bool stallMidFile = false; // the server stalls in the middle of one file
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const KillPoint& value, std::ostream* out)
{
    *out << value.label;
}

// Reads every release file over and over and records any content that is
// neither the old one (or absent, where there was none) nor the new one.
class ContentWatcher {
public:
    ContentWatcher(const std::string& root, const std::vector<ReleaseFile>& release,
                   const std::map<std::string, std::string>& old)
        : thread([this, root, release, old] {
              while (!stop.load()) {
                  for (const ReleaseFile& file : release) {
                      const std::string path = file.diskPath(root);
                      std::string content;
                      bool present = true;
                      try {
                          content = readFile(path);
                      } catch (const std::exception&) {
                          present = false;
                      }
                      const auto before = old.find(file.localPath());
                      const bool wasOld =
                          before != old.end() ? present && content == before->second : !present;
                      if (!wasOld && !(present && content == file.content))
                          record(file.localPath() + (present ? " held " + std::to_string(content.size()) +
                                                                   " bytes of neither version"
                                                             : " vanished"));
                  }
                  ++rounds;
              }
          })
    {
    }

    ~ContentWatcher() { finish(); }

    // Stops after at least one whole round (bounded), so that a watcher thread
    // a busy machine started late has still looked at every file once.
    void finish()
    {
        e2e::waitUntil([this] { return rounds.load() > 0; }, 10);
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    std::vector<std::string> faults()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return recordedFaults;
    }

    std::atomic<int> rounds{0};

private:
    void record(const std::string& fault)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (recordedFaults.size() < 20)
            recordedFaults.push_back(fault);
    }

    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<std::string> recordedFaults;
    std::thread thread;
};

size_t countOf(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

class KillTest : public ::testing::TestWithParam<KillPoint> {
protected:
    void SetUp() override
    {
        e2e::adoptOrphans();
        patchBinary = readFile(e2e::binary("Patch"));
        std::string text;
        for (int line = 0; text.size() < 3 * 1024 * 1024; ++line)
            text += "log line " + std::to_string(line) + ": nothing to report\n";
        release = {
            {"data", "big1.bin", testsupport::randomBytes(1536 * 1024, 11), true, 0},
            {"data", "big2.bin", testsupport::randomBytes(1536 * 1024, 12), false, 0},
            {"data", "text.log", text, true, 0},
            {"media\\a\\b", "c.bin", testsupport::randomBytes(1024 * 1024, 13), true, 0},
        };
        old = {
            {"data\\big1.bin", testsupport::randomBytes(1024 * 1024, 21)},
            {"data\\text.log", "old log\n"},
            {"media\\a\\b\\c.bin", testsupport::randomBytes(700 * 1024, 23)},
        };
        clientList = e2e::publish(server.path(), "patch", "client.lst", release);
        e2e::publish(server.path(), "patch", "patcher.lst", {{".", "Patch", patchBinary, false, 0755}});

        e2e::writeFileWithMode(install / "Patch", patchBinary, 0755);
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
        for (const auto& [path, content] : old) {
            ReleaseFile where{"", "", "", false, 0};
            const auto cut = path.rfind('\\');
            where.path = path.substr(0, cut);
            where.name = path.substr(cut + 1);
            writeFile(where.diskPath(install.path()), content);
        }
    }

    void writeConfig(const std::string& httpServer)
    {
        writeFile(install / "patch.cfg", e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                          {"HTTP_SERVER", httpServer},
                                                          {"HTTP_DIR", "/patch"},
                                                          {"LATEST_PATCHER", "patcher.lst"},
                                                          {"LATEST_CLIENT", "client.lst"},
                                                          {"PATCHER_EXE", "Patch"},
                                                          {"CLIENT_EXE", "client.sh"},
                                                          {"NETWORK_TIMEOUT", "30"}}));
    }

    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir logs;
    std::string patchBinary;
    std::vector<ReleaseFile> release;
    std::map<std::string, std::string> old;
    std::string clientList;
};

TEST_P(KillTest, KilledPatchLeavesOldOrNewFilesAndTheNextChainCompletes)
{
    const KillPoint& point = GetParam();
    testsupport::NginxServer nginx(server.path());

    // A server that serves the list and stops in the middle of the second file.
    testsupport::ScriptedHttpServer stalling;
    if (point.stallMidFile) {
        testsupport::ScriptedHttpServer::Route list;
        list.body = clientList;
        stalling.route("/patch/client.lst", list);
        testsupport::ScriptedHttpServer::Route first;
        first.body = readFile(server / "patch/data\\big1.bin.gz");
        testsupport::ScriptedHttpServer::Route stall;
        stall.body = release[1].content;
        stall.bodyStallAfter = 400 * 1024;
        for (const char* form : {"\\", "%5C", "%5c"}) {
            stalling.route(std::string("/patch/data") + form + "big1.bin.gz", first);
            stalling.route(std::string("/patch/data") + form + "big2.bin", stall);
        }
        stalling.start();
        writeConfig(stalling.server());
    } else {
        writeConfig(nginx.server());
    }

    {
        ContentWatcher watcher(install.path(), release, old);
        Program patch(install / "Patch", {"Patch", "Quillet.exe", "-c", "patch.cfg"}, install.path(),
                      logs / "killed-out.txt", logs / "killed-err.txt");
        const bool reached = e2e::waitUntil(
            [&] {
                // "tmpfile" holds the list only until the first download takes the
                // name over; a test thread that a busy machine runs late sees the
                // run past that moment by its first download status instead.
                if (point.listArrived)
                    return exists(install / "tmpfile") || countOf(patch.out(), "Status: Downloading...\n") > 0;
                if (!point.outputSeen.empty())
                    return countOf(patch.out(), point.outputSeen) >= static_cast<size_t>(point.occurrences);
                return true;
            },
            60);
        if (point.delaySeconds > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(point.delaySeconds));
        patch.signal(SIGKILL);
        ASSERT_TRUE(patch.waitFor(10));
        EXPECT_TRUE(reached) << patch.out() << patch.err();
        // Killed, or (for the late points) already done.
        EXPECT_TRUE(patch.status() == 128 + SIGKILL || patch.status() == 0) << patch.status();
        if (point.stallMidFile) {
            // Killed for certain with part of the file received: the old state stands.
            EXPECT_EQ(patch.status(), 128 + SIGKILL);
            EXPECT_FALSE(exists(release[1].diskPath(install.path())));
            EXPECT_EQ(readFile(release[0].diskPath(install.path())), release[0].content);
        }
        watcher.finish();
        EXPECT_GT(watcher.rounds.load(), 0);
        EXPECT_EQ(watcher.faults(), std::vector<std::string>{});
    }
    std::remove((install / "started.txt").c_str());

    // The chain again, from the real server, with the files watched throughout.
    writeConfig(nginx.server());
    ContentWatcher watcher(install.path(), release, old);
    Program quillet(e2e::binary("Quillet"), {"Quillet"}, install.path(), logs / "chain-out.txt",
                    logs / "chain-err.txt");
    // In the console Quillet waits for Patch and ends with its status.
    ASSERT_TRUE(quillet.waitFor(180)) << readFile(logs / "chain-out.txt") << readFile(logs / "chain-err.txt");
    EXPECT_EQ(quillet.status(), 0) << quillet.err() << readFile(logs / "chain-err.txt");
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
    e2e::reapOrphan("client.sh", 10);
    watcher.finish();
    EXPECT_EQ(watcher.faults(), std::vector<std::string>{});

    EXPECT_EQ(readFile(install / "started.txt"), "1\nPatch.exe\n");
    for (const ReleaseFile& file : release)
        EXPECT_EQ(readFile(file.diskPath(install.path())), file.content) << file.localPath();

    // Nothing else but the installation's own files: a temporary file that the
    // killed run left beside its target is taken over by the next run's update.
    const std::set<std::string> allowed{"Patch",         "client.sh",     "patch.cfg",      "patch.lck",
                                        "quillet.lck",   "started.txt",   "tmpfile",        "data/big1.bin",
                                        "data/big2.bin", "data/text.log", "media/a/b/c.bin"};
    for (const std::string& name : testsupport::listTree(install.path()))
        EXPECT_TRUE(allowed.count(name)) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Points, KillTest,
    ::testing::Values(KillPoint{"AtOnce", "", 1, false, 0, false},
                      KillPoint{"WhenTheListArrived", "", 1, true, 0, false},
                      KillPoint{"WhileTheSecondFileArrives", "Current File: data\\big2.bin\n", 1, false, 0,
                                false},
                      KillPoint{"WhileDecompressing", "Status: Decompressing...\n", 2, false, 0, false},
                      KillPoint{"ShortlyAfterTheStart", "Status: Connecting...\n", 1, false, 0.05, false},
                      KillPoint{"InTheMiddleOfAFile", "Current File: data\\big2.bin\n", 1, false, 0.3, true}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
