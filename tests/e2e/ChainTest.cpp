// The whole chain as a user meets it: a release published with the publisher
// and served by a real nginx; Quillet updates the patcher, starts the new
// Patch, which updates the client from gzip copies and starts the client.
// Also the ways a run ends without starting anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>
#include <sys/stat.h>

#include "patchcore/ClientPatcher.h"
#include "patchcore/PatchConfig.h"
#include "patchcore/TrustedKeys.h"
#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

namespace {

using e2e::Program;
using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

const char* const oldPatchScript = "#!/bin/sh\necho old >> old-patch-ran.txt\nexit 3\n";

// What the recording client wrote so far, "" before it wrote anything: the client
// runs on after the program that started it ended, so its file may still be missing.
std::string recordedStart(const std::string& path)
{
    return exists(path) ? readFile(path) : std::string();
}

ino_t inodeOf(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        e2e::adoptOrphans();
        patchBinary = readFile(e2e::binary("Patch"));
        patcherRelease = {
            {".", "Patch", patchBinary, false, 0755},
            {"patcher", "notes.txt", "what changed in the patcher\n", false, 0},
        };
        // The publisher offers gzip copies where they save enough: not for the random data.
        clientRelease = {
            {"data", "main.dat", testsupport::randomBytes(300 * 1024, 1), false, 0},
            {"data\\sounds", "bell.wav", std::string(100 * 1024, 'b') + "ring", false, 0},
            {"docs\\en", "read me.txt", "read me, new edition\n", false, 0},
            {"data", "current.bin", testsupport::randomBytes(5000, 2), false, 0},
            {"data", "empty.txt", "", false, 0},
        };
        patcherList = publishWithTool(patcherRelease, "patcher.lst", false);
        clientList = publishWithTool(clientRelease, "client.lst", true);
    }

    // Publishes a release as a vendor does, with the publisher, into the
    // server's "patch" folder; answers the list it wrote.
    // With folder, into that folder instead.
    std::string publishWithTool(const std::vector<ReleaseFile>& release, const std::string& listName,
                                bool gzip, const std::vector<std::string>& options = {},
                                const std::string& folder = "")
    {
        const std::string target = folder.empty() ? server / "patch" : folder;
        testsupport::TempDir releaseDir;
        for (const ReleaseFile& file : release)
            e2e::writeFileWithMode(file.diskPath(releaseDir.path()), file.content,
                                   file.mode ? file.mode : 0644);
        std::vector<std::string> argv{"mkpatchlist"};
        if (gzip)
            argv.push_back("--gzip");
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), {releaseDir.path(), target, listName});
        Program publisher(e2e::binary("mkpatchlist"), argv, logs.path(), logs / "publish-out.txt",
                          logs / "publish-err.txt");
        EXPECT_TRUE(publisher.waitFor(60));
        EXPECT_EQ(publisher.status(), 0) << publisher.err();
        return readFile(target + "/" + listName);
    }

    std::map<std::string, std::string> configEntries(const std::string& httpServer) const
    {
        return {
            {"APPLICATION_NAME", "Devu Zoza"},
            {"QUILLETER_EXE", "Quillet"},
            {"HTTP_SERVER", httpServer},
            {"HTTP_DIR", "/patch"},
            {"FTP_SERVER", ""},
            {"FTP_DIR", ""},
            {"LATEST_PATCHER", "patcher.lst"},
            {"LATEST_CLIENT", "client.lst"},
            {"PATCHER_EXE", "Patch"},
            {"CLIENT_EXE", "client.sh"},
            {"NETWORK_TIMEOUT", "10"},
        };
    }

    // An installation one release behind: an old Patch, an outdated, a missing
    // and a current client file.
    // With currentPatch the installed Patch is already the release's, for the
    // tests that start it directly.
    void writeOldInstallation(const std::map<std::string, std::string>& config, bool currentPatch = false)
    {
        writeFile(install / "patch.cfg", e2e::configText(config));
        e2e::writeFileWithMode(install / "Patch", currentPatch ? patchBinary : oldPatchScript, 0755);
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
        // Quillet under a name of the installation's choosing: it needs nothing beside it.
        e2e::writeFileWithMode(install / "Launcher", readFile(e2e::binary("Quillet")), 0755);
        writeFile(install / "data/main.dat", "the old main data");
        writeFile(install / "docs/en/read me.txt", "read me, old edition\n");
        writeFile(install / "data/current.bin", clientRelease[3].content);
    }

    // Output goes to logs/<log>-out.txt and logs/<log>-err.txt; programs started
    // by this one write there too.
    std::unique_ptr<Program> start(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& log = "chain")
    {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return std::make_unique<Program>(install / program, argv, install.path(), logs / (log + "-out.txt"),
                                         logs / (log + "-err.txt"));
    }

    void expectRelease(const std::vector<ReleaseFile>& release)
    {
        for (const ReleaseFile& file : release) {
            ASSERT_TRUE(exists(file.diskPath(install.path()))) << file.localPath();
            EXPECT_EQ(readFile(file.diskPath(install.path())), file.content) << file.localPath();
        }
    }

    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir logs;
    std::string patchBinary;
    std::vector<ReleaseFile> patcherRelease;
    std::vector<ReleaseFile> clientRelease;
    std::string patcherList;
    std::string clientList;
};

TEST_F(ChainTest, QuilletInstallsThePatcherWhichUpdatesAndStartsTheClient)
{
    testsupport::NginxServer nginx(server.path());
    writeOldInstallation(configEntries(nginx.server()));
    const ino_t currentBefore = inodeOf(install / "data/current.bin");

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first run: patcher and client out of date"
                                : "second run: nothing to fetch");
        std::remove((install / "started.txt").c_str());

        auto quillet = start("Launcher", {});
        // In the console Quillet waits for Patch and ends with its status.
        ASSERT_TRUE(quillet->waitFor(120)) << readFile(logs / "chain-out.txt") << readFile(logs / "chain-err.txt");
        EXPECT_EQ(quillet->status(), 0) << quillet->err() << readFile(logs / "chain-err.txt");
        ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
        e2e::reapOrphan("client.sh", 10);

        EXPECT_EQ(readFile(install / "started.txt"), "1\nPatch.exe\n");
        EXPECT_EQ(readFile(logs / "chain-err.txt"), "");
        const std::string out = readFile(logs / "chain-out.txt");
        EXPECT_NE(out.find("Starting Devu Zoza (quilleter version: 1.1.2)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Updating Devu Zoza (patch version: 1.1.2)\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Status: Initializing\n"), std::string::npos) << out;
        EXPECT_NE(out.find("Status: Checking for updates...\n"), std::string::npos) << out;
        EXPECT_NE(out.find("\nChecking for updates...\n"), std::string::npos) << out;

        expectRelease(patcherRelease);
        expectRelease(clientRelease);
        EXPECT_EQ(e2e::modeOf(install / "Patch") & 0111, 0111u);
        EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
        EXPECT_EQ(inodeOf(install / "data/current.bin"), currentBefore) << "a current file was fetched";

        for (const char* lock : {"quillet.lck", "patch.lck"}) {
            ASSERT_TRUE(exists(install / lock)) << lock;
            EXPECT_EQ(readFile(install / lock), "") << lock;
        }
        std::vector<std::string> expected{"Launcher",
                                          "Patch",
                                          "client.sh",
                                          "data/current.bin",
                                          "data/empty.txt",
                                          "data/main.dat",
                                          "data/sounds/bell.wav",
                                          "docs/en/read me.txt",
                                          "patch.cfg",
                                          "patch.lck",
                                          "patcher/notes.txt",
                                          "quillet.lck",
                                          "started.txt"};
        if (round == 0) {
            // The last download was installed from it.
            EXPECT_FALSE(exists(install / "tmpfile"));
        } else {
            // With nothing to fetch it keeps the list Patch loaded last.
            EXPECT_EQ(readFile(install / "tmpfile"), clientList);
            expected.push_back("tmpfile");
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(testsupport::listTree(install.path()), expected);

        if (round == 0) {
            const std::string firstOut = readFile(logs / "chain-out.txt");
            EXPECT_NE(firstOut.find("Status: Decompressing...\n"), std::string::npos);
            EXPECT_NE(firstOut.find("Current File: data\\sounds\\bell.wav.gz\n"), std::string::npos);
            EXPECT_NE(firstOut.find("Current File: docs\\en\\read me.txt\n"), std::string::npos);
        }
        std::remove((logs / "chain-out.txt").c_str());
    }
}

TEST_F(ChainTest, FailedRunExitsOneAndStartsNothing)
{
    testsupport::NginxServer nginx(server.path());
    writeOldInstallation(configEntries(nginx.server()), true);
    // The list promises a file the server no longer has.
    std::remove((server / "patch/docs\\en\\read me.txt").c_str());

    auto patch = start("Patch", {"Quillet.exe", "-c", "patch.cfg"});
    ASSERT_TRUE(patch->waitFor(60)) << patch->out() << patch->err();
    EXPECT_EQ(patch->status(), 1);
    EXPECT_EQ(patch->err(), "Could not open file docs\\en\\read me.txt: Not Found\n"
                            "Could not download all required updates, please try again later ...\n"
                            "docs\\en\\read me.txt: the server does not have it (it answered \"Not Found\")\n");
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_FALSE(exists(install / "tmpfile"));
    // What came before the failing entry stays installed; the old one is untouched.
    EXPECT_EQ(readFile(install / "data/main.dat"), clientRelease[0].content);
    EXPECT_EQ(readFile(install / "docs/en/read me.txt"), "read me, old edition\n");
}

TEST_F(ChainTest, UnreachableServerExitsOneAndStartsNothing)
{
    const std::string unused = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
    writeOldInstallation(configEntries(unused));

    auto quillet = start("Launcher", {});
    ASSERT_TRUE(quillet->waitFor(60)) << quillet->out() << quillet->err();
    EXPECT_EQ(quillet->status(), 1);
    EXPECT_EQ(quillet->err(), "Could not connect to patch server, please try again later ...\nTried " + unused +
                                  " (HTTP): could not connect (refused or unreachable); no FTP server set.\n");
    EXPECT_EQ(readFile(install / "Patch"), oldPatchScript);
    EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
    EXPECT_FALSE(exists(install / "started.txt"));
}

TEST_F(ChainTest, MissingPatcherProgramSendsTheReportAndStartsNothing)
{
    testsupport::NginxServer nginx(server.path());
    testsupport::ScriptedHttpServer collector;
    collector.start();
    auto config = configEntries(nginx.server());
    config.erase("PATCHER_EXE");
    config["BUGREPORT_URL"] = "http://" + collector.server() + "/report?where=%s&what=%s";
    writeOldInstallation(config);

    auto quillet = start("Launcher", {});
    ASSERT_TRUE(quillet->waitFor(60)) << quillet->out() << quillet->err();
    EXPECT_EQ(quillet->status(), 1);
    // The user is told what the report says, and the report is sent as well.
    EXPECT_EQ(quillet->err(), "Could not start : Permission denied\n");
    ASSERT_TRUE(collector.waitForRequests(1, 10));
    const std::vector<std::string> requests = collector.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string expectedStart = "/report?where=patchcore%5csrc%5cPatcher%3a+%5fspawnl%28%29"
                                      "&what=Quillet%3bZOQ%5fVERSION%5f1%5f1%5f2%3b";
    EXPECT_EQ(requests[0].substr(0, expectedStart.size()), expectedStart);
    EXPECT_NE(requests[0].find("Could+not+start+%3a+"), std::string::npos) << requests[0];
    // The patcher was brought up to date all the same; only its start failed.
    expectRelease(patcherRelease);
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
}

// A next program that cannot be started is no silent end: the user sees the
// report's text (Patch has no report address, so it is the only trace), and
// the run still ends with status 1.
TEST_F(ChainTest, NextProgramThatCannotStartIsShownToTheUser)
{
    testsupport::NginxServer nginx(server.path());
    testsupport::ScriptedHttpServer collector;
    collector.start();
    const struct {
        const char* label;
        const char* program;
        const char* key;
        std::vector<std::string> arguments;
        std::function<void(const std::string&)> spoil; // given the program's path
        std::string message;
    } cases[] = {
        {"missing",
         "Patch",
         "CLIENT_EXE",
         {"Quillet.exe"},
         [](const std::string& path) { std::remove(path.c_str()); },
         "Could not start client.sh: No such file or directory\n"},
        {"a folder",
         "Patch",
         "CLIENT_EXE",
         {"Quillet.exe"},
         [](const std::string& path) {
             std::remove(path.c_str());
             mkdir(path.c_str(), 0755);
         },
         "Could not start client.sh: Permission denied\n"},
        {"not executable",
         "Patch",
         "CLIENT_EXE",
         {"Quillet.exe"},
         [](const std::string& path) { chmod(path.c_str(), 0644); },
         "Could not start client.sh: Permission denied\n"},
        {"bad #! line",
         "Patch",
         "CLIENT_EXE",
         {"Quillet.exe"},
         [](const std::string& path) { e2e::writeFileWithMode(path, "#!/no/such/interpreter\n", 0755); },
         "Could not start client.sh: No such file or directory\n"},
        {"Quillet's next program missing",
         "Launcher",
         "PATCHER_EXE",
         {},
         [](const std::string& path) { std::remove(path.c_str()); },
         "Could not start client.sh: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto config = configEntries(nginx.server());
        config[c.key] = "client.sh";
        config["BUGREPORT_URL"] = "http://" + collector.server() + "/report?where=%s&what=%s";
        std::filesystem::remove_all(install / "client.sh");
        writeOldInstallation(config, true);
        c.spoil(install / "client.sh");
        const size_t reportsBefore = collector.requests().size();

        auto run = start(c.program, c.arguments, std::string(c.program) + "-" + c.label);
        ASSERT_TRUE(run->waitFor(60)) << run->out() << run->err();
        EXPECT_EQ(run->status(), 1);
        EXPECT_EQ(run->err(), c.message);
        if (std::string(c.program) == "Launcher") {
            // Quillet has a report address: the report goes there too.
            ASSERT_TRUE(collector.waitForRequests(reportsBefore + 1, 10));
            EXPECT_NE(collector.requests().back().find("Could+not+start+client%2esh"), std::string::npos)
                << collector.requests().back();
        } else {
            EXPECT_EQ(collector.requests().size(), reportsBefore);
        }
    }
}

// A program name with a blank in it ("my client.sh") is quoted on the command
// line the started program gets, so it arrives whole and the program sees
// exactly its own arguments.
TEST_F(ChainTest, ProgramNamesWithBlanksReachTheProgramWhole)
{
    testsupport::NginxServer nginx(server.path());
    const struct {
        const char* program;
        const char* key;
        const char* name;
        std::vector<std::string> arguments;
        std::string recorded;
    } cases[] = {
        {"Patch", "CLIENT_EXE", "my client.sh", {"Quillet.exe", "-c", "patch.cfg"}, "1\nPatch.exe\n"},
        {"Launcher", "PATCHER_EXE", "my patch.sh", {}, "3\nQuillet.exe\n-c\npatch.cfg\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        std::remove((install / "started.txt").c_str());
        auto config = configEntries(nginx.server());
        config[c.key] = c.name;
        writeOldInstallation(config, true);
        e2e::writeFileWithMode(install / c.name, e2e::recordingClient(), 0755);

        auto run = start(c.program, c.arguments, c.program);
        ASSERT_TRUE(run->waitFor(60)) << run->out() << run->err();
        EXPECT_EQ(run->status(), 0) << run->err();
        ASSERT_TRUE(e2e::waitUntil([&] { return recordedStart(install / "started.txt") == c.recorded; }, 20))
            << recordedStart(install / "started.txt");
    }
}

class BusyServerTest : public ChainTest {
protected:
    // A server that takes the request for the client list and then says nothing,
    // so that Patch stays busy in its run.
    void startStalling()
    {
        testsupport::ScriptedHttpServer::Route stall;
        stall.stallSeconds = 30;
        busy.route("/patch/client.lst", stall);
        busy.route("/patch/patcher.lst", stall);
        busy.start();
        writeOldInstallation(configEntries(busy.server()), true);
    }

    testsupport::ScriptedHttpServer busy;
};

TEST_F(BusyServerTest, SecondPatchInTheSameDirectoryExits255WhileTheFirstRuns)
{
    startStalling();
    writeFile(install / "patch.lck", "left by an earlier run");
    auto first = start("Patch", {"Quillet.exe", "-c", "patch.cfg"});
    ASSERT_TRUE(busy.waitForRequests(1, 20)) << first->out() << first->err();
    // The first emptied the lock it holds; what it holds is its own business.
    EXPECT_EQ(readFile(install / "patch.lck"), "");
    writeFile(install / "patch.lck", "the first one's");

    auto second = std::make_unique<Program>(
        install / "Patch", std::vector<std::string>{"Patch", "Quillet.exe", "-c", "patch.cfg"},
        install.path(), logs / "second-out.txt", logs / "second-err.txt");
    ASSERT_TRUE(second->waitFor(20));
    EXPECT_EQ(second->status(), 255);
    EXPECT_EQ(second->err(),
              "Error: There can only be one instance of the application running at once, exiting ...\n");
    // It ended before any window and before reading any file.
    EXPECT_EQ(second->out(), "");
    EXPECT_EQ(busy.requests().size(), 1u);
    EXPECT_FALSE(first->waitFor(0.2)) << "the first Patch must still be running";
    // Refused, it left the first one's lock file as it was.
    EXPECT_EQ(readFile(install / "patch.lck"), "the first one's");

    // Another installation directory has its own lock.
    testsupport::TempDir other;
    writeFile(other / "patch.cfg", e2e::configText(configEntries(busy.server())));
    e2e::writeFileWithMode(other / "Patch", patchBinary, 0755);
    Program third(other / "Patch", {"Patch", "Quillet.exe", "-c", "patch.cfg"}, other.path(),
                  logs / "third-out.txt", logs / "third-err.txt");
    ASSERT_TRUE(busy.waitForRequests(2, 20)) << third.err();
    EXPECT_FALSE(third.waitFor(0.2));
    EXPECT_EQ(third.err(), "");
}

TEST_F(BusyServerTest, InterruptCancelsWithStatusTwoAndStartsNothing)
{
    startStalling();
    for (const char* program : {"Patch", "Launcher"}) {
        SCOPED_TRACE(program);
        auto running = start(program, {"Quillet.exe", "-c", "patch.cfg"}, program);
        ASSERT_TRUE(
            e2e::waitUntil([&] { return running->out().find("Connecting...") != std::string::npos; }, 20));
        running->signal(SIGINT);
        ASSERT_TRUE(running->waitFor(10)) << "a cancel must end the program at once";
        EXPECT_EQ(running->status(), 2) << running->err();
        EXPECT_FALSE(exists(install / "started.txt"));
        EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
        EXPECT_TRUE(exists(install / (std::string(program) == "Patch" ? "patch.lck" : "quillet.lck")));
        // The console's last word on it.
        const std::string out = running->out();
        EXPECT_EQ(out.substr(out.size() - std::min<size_t>(out.size(), 32)), "Cancelled: nothing was started.\n")
            << out;
    }
}

// In the console the chain is one command: Quillet waits for Patch, ends with
// its status, and a Ctrl-C in the terminal reaches both.
TEST_F(BusyServerTest, ConsoleQuilletEndsWithPatchsStatusAndCtrlCReachesBoth)
{
    testsupport::ScriptedHttpServer::Route nothingNew;
    nothingNew.body = "<Head>\n";
    busy.route("/patch/patcher.lst", nothingNew);
    testsupport::ScriptedHttpServer::Route stall;
    stall.stallSeconds = 30;
    busy.route("/patch/client.lst", stall);
    busy.start();
    writeOldInstallation(configEntries(busy.server()), true);

    auto quillet = start("Launcher", {});
    // Quillet has asked for its list and Patch for the client's: Patch is running.
    ASSERT_TRUE(busy.waitForRequests(2, 20)) << quillet->out() << quillet->err();
    EXPECT_FALSE(quillet->waitFor(0.3)) << "Quillet must wait for Patch: " << quillet->out();
    quillet->signalGroup(SIGINT);
    ASSERT_TRUE(quillet->waitFor(15)) << quillet->out() << quillet->err();
    // Patch answered the cancel with 2, and Quillet passes it on.
    EXPECT_EQ(quillet->status(), 2) << quillet->out() << quillet->err();
    const std::string out = quillet->out();
    EXPECT_NE(out.find("Updating Devu Zoza (patch version: 1.1.2)\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(out.size() - std::min<size_t>(out.size(), 32)), "Cancelled: nothing was started.\n")
        << "Patch's last line, before Quillet returned: " << out;
    EXPECT_FALSE(exists(install / "started.txt"));
}

TEST_F(ChainTest, ConsoleQuilletEndsWithTheStatusOfAPatchThatFailed)
{
    testsupport::NginxServer nginx(server.path());
    writeOldInstallation(configEntries(nginx.server()));
    // The client list promises a file the server no longer has.
    std::remove((server / "patch/docs\\en\\read me.txt").c_str());

    auto quillet = start("Launcher", {});
    ASSERT_TRUE(quillet->waitFor(120)) << quillet->out() << quillet->err();
    EXPECT_EQ(quillet->status(), 1) << "Quillet itself succeeded, Patch did not: " << quillet->err();
    // Patch's message was written before Quillet returned.
    EXPECT_NE(quillet->err().find("Could not download all required updates, please try again later ...\n"),
              std::string::npos)
        << quillet->err();
    EXPECT_EQ(readFile(install / "Patch"), patchBinary) << "Quillet's own part was done";
    EXPECT_FALSE(exists(install / "started.txt"));
}

TEST_F(BusyServerTest, InterruptMidDownloadEndsPromptlyWithStatusTwoAndLeavesNoTemporaryFile)
{
    // A large file of which the server sends a part and then nothing for far
    // longer than the test waits: only a cancel that reaches the transfer ends
    // the program in time.
    const std::string big = testsupport::randomBytes(8 * 1024 * 1024, 7);
    testsupport::ScriptedHttpServer::Route list;
    list.body =
        "<Head>\n<File Name=\"big.bin\" Path=\"data\" Size=" + std::to_string(big.size()) + " CRC=1>\n";
    busy.route("/patch/client.lst", list);
    testsupport::ScriptedHttpServer::Route midway;
    midway.body = big;
    midway.bodyStallAfter = 512 * 1024;
    busy.route("/patch/data\\big.bin", midway);
    busy.start();
    auto config = configEntries(busy.server());
    config["NETWORK_TIMEOUT"] = "60";
    writeOldInstallation(config, true);
    const std::vector<std::string> before = testsupport::listTree(install.path());

    auto running = start("Patch", {"Quillet.exe", "-c", "patch.cfg"});
    ASSERT_TRUE(busy.waitForRequests(2, 20)) << running->out() << running->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the part has arrived; the worker waits
    ASSERT_FALSE(running->waitFor(0)) << running->err();
    running->signal(SIGINT);
    const auto cancelled = std::chrono::steady_clock::now();
    ASSERT_TRUE(running->waitFor(10)) << "a cancel must reach the transfer";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(5));
    EXPECT_EQ(running->status(), 2) << running->err();
    // No message: the user asked for the end.
    EXPECT_EQ(running->err(), "");
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_FALSE(exists(install / "data/big.bin"));
    // Nothing left behind but the lock: no "tmpfile", no half-written file.
    std::vector<std::string> after = testsupport::listTree(install.path());
    after.erase(std::remove(after.begin(), after.end(), "patch.lck"), after.end());
    EXPECT_EQ(after, before);
}

// "Patch | head -n 1": the reader of standard output goes away after the first
// line while the run goes on. The status lines that no longer reach anyone are
// no failure: the run completes and the client is started.
TEST(ClosedOutputTest, RunCompletesWhenItsOutputPipeClosesEarly)
{
    e2e::adoptOrphans();
    testsupport::TempDir install;
    testsupport::TempDir logs;
    testsupport::TempDir server;
    const std::string list = e2e::publish(server.path(), "patch", "client.lst",
                                          {{".", "update.txt", "the new update\n", false, 0}});
    testsupport::ScriptedHttpServer http;
    // The list comes late, so that the file's status lines follow the close.
    testsupport::ScriptedHttpServer::Route listRoute;
    listRoute.body = list;
    listRoute.stallSeconds = 1;
    http.route("/patch/client.lst", listRoute);
    testsupport::ScriptedHttpServer::Route fileRoute;
    fileRoute.body = "the new update\n";
    http.route("/patch/.\\update.txt", fileRoute);
    http.start();
    writeFile(install / "patch.cfg", e2e::configText({{"HTTP_SERVER", http.server()},
                                                      {"HTTP_DIR", "/patch"},
                                                      {"LATEST_CLIENT", "client.lst"},
                                                      {"CLIENT_EXE", "client.sh"},
                                                      {"NETWORK_TIMEOUT", "10"}}));
    e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);

    const std::string pipePath = logs / "stdout.fifo";
    ASSERT_EQ(mkfifo(pipePath.c_str(), 0600), 0);
    // The reader is there first, so the program's end of the pipe opens at once.
    int reader = ::open(pipePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    Program patch(e2e::binary("Patch"), {"Patch", "Quillet.exe", "-c", "patch.cfg"}, install.path(), pipePath,
                  logs / "err.txt");
    std::string firstLine;
    const bool gotLine = e2e::waitUntil(
        [&] {
            char c;
            while (::read(reader, &c, 1) == 1) {
                firstLine += c;
                if (c == '\n')
                    return true;
            }
            return false;
        },
        20);
    ::close(reader);
    ASSERT_TRUE(gotLine) << firstLine;
    EXPECT_EQ(firstLine, "Updating  (patch version: 1.1.2)\n");

    ASSERT_TRUE(patch.waitFor(60)) << patch.err();
    EXPECT_EQ(patch.status(), 0) << "128 + 13 is the end by SIGPIPE; " << patch.err();
    EXPECT_EQ(patch.err(), "");
    EXPECT_EQ(readFile(install / "update.txt"), "the new update\n");
    ASSERT_TRUE(
        e2e::waitUntil([&] { return recordedStart(install / "started.txt") == "1\nPatch.exe\n"; }, 20))
        << recordedStart(install / "started.txt");
    e2e::reapOrphan("client.sh", 10);
}

// A program ending after a cancel withholds the next program from the worker,
// which may reach its start in that very moment; once the start has begun the
// withholding comes too late and says so.
TEST(NextProgramTest, WithheldBeforeTheStartIsNeverStartedAndComesTooLateAfterIt)
{
    struct Listener : ProgressListener {
        void onFinish() override { ++finishes; }
        int finishes = 0;
    };
    const struct {
        const char* label;
        bool withholdFirst;
        bool started;
        RunOutcome outcome;
        bool withholdAnswer; // what a withholding after the run answers
    } cases[] = {
        {"withheld before the start", true, false, RunOutcome::withheld, true},
        {"withheld after the start", false, true, RunOutcome::succeeded, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        testsupport::TempDir server;
        testsupport::TempDir install;
        e2e::publish(server.path(), "patch", "client.lst", {});
        testsupport::NginxServer nginx(server.path());
        writeFile(install / "patch.cfg", e2e::configText({{"HTTP_SERVER", nginx.server()},
                                                          {"HTTP_DIR", "/patch"},
                                                          {"FTP_SERVER", ""},
                                                          {"FTP_DIR", ""},
                                                          {"LATEST_CLIENT", "client.lst"},
                                                          {"CLIENT_EXE", "client.sh"},
                                                          {"NETWORK_TIMEOUT", "10"}}));
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
        testsupport::ScopedCwd cwd(install.path());

        PatchConfig config;
        ASSERT_TRUE(config.load("patch.cfg"));
        Listener listener;
        Patcher::releaseEngineForTesting();
        std::unique_ptr<ClientPatcher> engine = ClientPatcher::create(&config, &listener);
        ASSERT_TRUE(engine);
        engine->addArgument("Patch.exe");
        if (c.withholdFirst) {
            EXPECT_TRUE(engine->withholdNextProgram());
        }
        engine->run();

        EXPECT_EQ(listener.finishes, 1);
        EXPECT_EQ(engine->outcome(), c.outcome);
        EXPECT_EQ(engine->withholdNextProgram(), c.withholdAnswer);
        if (c.started) {
            ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 10));
            const bool recorded =
                e2e::waitUntil([&] { return recordedStart(install / "started.txt") == "1\nPatch.exe\n"; }, 10);
            EXPECT_TRUE(recorded) << recordedStart(install / "started.txt");
        } else {
            // The client would have written its file by now.
            EXPECT_FALSE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 1));
        }
    }
}

} // namespace

// A vendor's key made and used by the publisher: lists signed with it carry
// the whole chain; an unsigned client list served afterwards stops Patch with
// status 1 and the client is not started.
TEST_F(ChainTest, SignedListsCarryTheChainAndAnUnsignedOneIsRefused)
{
    Program made(e2e::binary("mkpatchlist"), {"mkpatchlist", "--new-key", logs / "vendor.key"}, logs.path(),
                 logs / "key-out.txt", logs / "key-err.txt");
    ASSERT_TRUE(made.waitFor(30));
    ASSERT_EQ(made.status(), 0) << made.err();
    const std::string out = made.out();
    const size_t at = out.find("PATCHLIST_KEYS=");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string keys = out.substr(at + 15, out.find('\n', at) - at - 15);
    // The first signed lists over the fixture's unsigned ones: their sequence is given.
    publishWithTool(patcherRelease, "patcher.lst", false, {"--sign", logs / "vendor.key", "--sequence", "1"});
    const std::string signedClient =
        publishWithTool(clientRelease, "client.lst", true, {"--sign", logs / "vendor.key", "--sequence", "1"});

    testsupport::NginxServer nginx(server.path());
    auto config = configEntries(nginx.server());
    config["PATCHLIST_KEYS"] = keys;
    writeOldInstallation(config);
    auto quillet = start("Launcher", {});
    // In the console Quillet waits for Patch and ends with its status.
    ASSERT_TRUE(quillet->waitFor(120)) << quillet->out() << quillet->err();
    EXPECT_EQ(quillet->status(), 0) << quillet->err() << readFile(logs / "chain-err.txt");
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
    e2e::reapOrphan("client.sh", 10);
    expectRelease(clientRelease);
    Ed25519::PublicKey key{};
    ASSERT_TRUE(TrustedKeys::parseKey(keys, key));
    const std::string id = TrustedKeys::keyId(key);
    EXPECT_EQ(readFile(install / "patchlist.state"),
              "# the highest sequence of each signed patch list accepted here\n1 client.lst\n#key " + id +
                  " client.lst\n1 patcher.lst\n#key " + id + " patcher.lst\n");

    // The same release served unsigned, as from a server that is not the vendor's.
    std::remove((install / "started.txt").c_str());
    writeFile(server / "patch/client.lst", signedClient.substr(0, signedClient.find("<Signature ")));
    std::remove((install / "data/main.dat").c_str());
    auto refused = start("Patch", {"Quillet.exe", "-c", "patch.cfg"}, "refused");
    ASSERT_TRUE(refused->waitFor(60)) << refused->out() << refused->err();
    EXPECT_EQ(refused->status(), 1);
    EXPECT_EQ(refused->err(),
              std::string("Patch failed: the patch list client.lst is not signed. Please try again "
                          "later; if this keeps happening, contact the vendor.\n"));
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_FALSE(exists(install / "data/main.dat"));
}

// The vendor's key leaks, and whoever holds it signs a client list far ahead:
// an installation that takes it refuses every later list of the vendor's as
// older, frozen. The vendor makes a new key and publishes the patcher's
// release, still signed with the old key, carrying a patch.cfg that names the
// new key alone. Quillet installs it, the Patch it starts reads it, and the
// record made under the retired key no longer binds: the vendor's client list
// under the new key is taken at its ordinary sequence, and from then on the
// new key's record refuses an older list as before.
TEST_F(ChainTest, RetiringALeakedKeyUndoesTheFastForwardItSigned)
{
    // A key as the publisher makes it: its configuration line and its id.
    auto makeKey = [&](const std::string& file, std::string& id) {
        Program made(e2e::binary("mkpatchlist"), {"mkpatchlist", "--new-key", logs / file}, logs.path(),
                     logs / (file + "-out.txt"), logs / (file + "-err.txt"));
        EXPECT_TRUE(made.waitFor(30));
        EXPECT_EQ(made.status(), 0) << made.err();
        const std::string out = made.out();
        const size_t at = out.find("PATCHLIST_KEYS=");
        EXPECT_NE(at, std::string::npos) << out;
        const std::string text = out.substr(at + 15, out.find('\n', at) - at - 15);
        Ed25519::PublicKey key{};
        EXPECT_TRUE(TrustedKeys::parseKey(text, key)) << text;
        id = TrustedKeys::keyId(key);
        return text;
    };
    // Quillet from the installation, to the client's start.
    auto chain = [&](const std::string& log) {
        std::remove((install / "started.txt").c_str());
        auto quillet = start("Launcher", {}, log);
        ASSERT_TRUE(quillet->waitFor(120)) << readFile(logs / (log + "-err.txt"));
        EXPECT_EQ(quillet->status(), 0) << readFile(logs / (log + "-err.txt"));
        ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
        e2e::reapOrphan("client.sh", 10);
    };
    // Patch as Quillet starts it: its status and error output.
    auto patch = [&](const std::string& log) {
        std::remove((install / "started.txt").c_str());
        auto run = start("Patch", {"Quillet.exe", "-c", "patch.cfg"}, log);
        EXPECT_TRUE(run->waitFor(60)) << run->err();
        if (run->status() == 0) {
            EXPECT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
            e2e::reapOrphan("client.sh", 10);
        }
        return std::make_pair(run->status(), run->err());
    };
    const std::string header = "# the highest sequence of each signed patch list accepted here\n";

    std::string oldId, newId;
    const std::string oldKey = makeKey("patch-2027.key", oldId);
    testsupport::NginxServer nginx(server.path());
    auto config = configEntries(nginx.server());
    config["PATCHLIST_KEYS"] = oldKey;
    // Signed over the fixture's unsigned lists: the first sequence is the vendor's word.
    publishWithTool(patcherRelease, "patcher.lst", false, {"--sign", logs / "patch-2027.key", "--sequence", "1"});
    publishWithTool(clientRelease, "client.lst", true, {"--sign", logs / "patch-2027.key", "--sequence", "1"});
    writeOldInstallation(config);
    chain("first");
    expectRelease(clientRelease);

    // The leaked key signs a client list of someone else's, far ahead, and
    // the installation takes it from whoever serves it in the vendor's place.
    std::vector<ReleaseFile> forged = clientRelease;
    forged[0].content = "someone else's main data";
    const std::string forgedList = publishWithTool(
        forged, "client.lst", false, {"--sign", logs / "patch-2027.key", "--sequence", "9999999999999999999"},
        server / "forged");
    std::filesystem::rename(server / "patch", server / "vendor");
    std::filesystem::rename(server / "forged", server / "patch");
    const auto taken = patch("forged");
    EXPECT_EQ(taken.first, 0) << taken.second;
    EXPECT_EQ(readFile(install / "data/main.dat"), forged[0].content);
    std::filesystem::rename(server / "patch", server / "forged");
    std::filesystem::rename(server / "vendor", server / "patch");
    const std::string fastForwarded = header + "9999999999999999999 client.lst\n#key " + oldId +
                                      " client.lst\n1 patcher.lst\n#key " + oldId + " patcher.lst\n";
    EXPECT_EQ(readFile(install / "patchlist.state"), fastForwarded);
    // Frozen: the vendor's own lists are older now.
    const auto frozen = patch("frozen");
    EXPECT_EQ(frozen.first, 1);
    EXPECT_EQ(frozen.second,
              "Patch failed: an older patch list than the one already installed (client.lst 1, "
              "installed 9999999999999999999). Please try again later; if this keeps happening, "
              "contact the vendor.\n");

    // The rotation: the patcher's release, signed with the old key, brings a
    // configuration naming the new key alone; the client's list is signed
    // with the new key at its ordinary sequence.
    const std::string newKey = makeKey("patch-2028.key", newId);
    auto rotated = config;
    rotated["PATCHLIST_KEYS"] = newKey;
    std::vector<ReleaseFile> patcherWithConfig = patcherRelease;
    patcherWithConfig.push_back({".", "patch.cfg", e2e::configText(rotated), false, 0});
    publishWithTool(patcherWithConfig, "patcher.lst", false, {"--sign", logs / "patch-2027.key"});
    std::vector<ReleaseFile> second = clientRelease;
    second[0].content = testsupport::randomBytes(200 * 1024, 3);
    // The live list is the old key's: the vendor vouches for it with --keys.
    const std::string secondList =
        publishWithTool(second, "client.lst", true, {"--sign", logs / "patch-2028.key", "--keys", oldKey});
    ASSERT_NE(secondList.find("Sequence=2 "), std::string::npos) << secondList;
    chain("rotated");
    EXPECT_EQ(readFile(install / "patch.cfg"), e2e::configText(rotated));
    expectRelease(second);
    EXPECT_EQ(readFile(install / "patchlist.state"), header + "2 client.lst\n#key " + newId +
                                                         " client.lst\n2 patcher.lst\n#key " + oldId +
                                                         " patcher.lst\n");

    // The patcher's list signed with the new key too, and a newer client
    // list; then the new key's older client list, served again, is refused.
    publishWithTool(patcherWithConfig, "patcher.lst", false,
                    {"--sign", logs / "patch-2028.key", "--keys", oldKey});
    std::vector<ReleaseFile> third = clientRelease;
    third[0].content = testsupport::randomBytes(200 * 1024, 4);
    publishWithTool(third, "client.lst", true, {"--sign", logs / "patch-2028.key"});
    chain("third");
    expectRelease(third);
    const std::string state = readFile(install / "patchlist.state");
    EXPECT_EQ(state, header + "3 client.lst\n#key " + newId + " client.lst\n3 patcher.lst\n#key " + newId +
                         " patcher.lst\n");
    writeFile(server / "patch/client.lst", secondList);
    const auto replay = patch("replay");
    EXPECT_EQ(replay.first, 1);
    EXPECT_EQ(replay.second,
              "Patch failed: an older patch list than the one already installed (client.lst 2, "
              "installed 3). Please try again later; if this keeps happening, contact the "
              "vendor.\n");
    EXPECT_FALSE(exists(install / "started.txt"));
    expectRelease(third);
    EXPECT_EQ(readFile(install / "patchlist.state"), state);
    // The leaked key's list is refused outright now.
    writeFile(server / "patch/client.lst", forgedList);
    const auto refused = patch("leaked");
    EXPECT_EQ(refused.first, 1);
    EXPECT_NE(refused.second.find("signed with a key this installation does not trust (" + oldId + ")"),
              std::string::npos)
        << refused.second;
    expectRelease(third);
}
