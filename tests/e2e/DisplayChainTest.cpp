// The chain under a real X server (Xvfb started by the test): both programs
// run with their GTK windows instead of the console, and Escape in Quillet's
// window cancels the run before Patch is started.
#include <gtest/gtest.h>

#include <array>
#include <poll.h>

#include "PatchServer.h"
#include "ProgramRunner.h"
#include "TestSupport.h"

namespace {

using e2e::Program;
using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// Xvfb on a display number it picks itself (-displayfd), so parallel tests never clash.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (access("/usr/bin/Xvfb", X_OK) != 0 || pipe(fds) != 0)
            return;
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const int devNull = ::open("/dev/null", O_WRONLY);
            dup2(devNull, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "800x600x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        close(fds[0]);
        if (!number.empty())
            display = ":" + number;
    }

    ~Xvfb()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        for (int i = 0; i < 500 && waitpid(pid, nullptr, WNOHANG) != pid; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, WNOHANG);
    }

    std::string display;

private:
    pid_t pid = -1;
};

// Runs xdotool on the display (bounded by timeout(1)); answers its first output line.
std::string xdotool(const std::string& display, const std::string& arguments)
{
    const std::string command = "DISPLAY=" + display + " timeout 5 xdotool " + arguments + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::array<char, 256> line{};
    std::string first;
    if (std::fgets(line.data(), line.size(), pipe))
        first = line.data();
    pclose(pipe);
    while (!first.empty() && (first.back() == '\n' || first.back() == '\r'))
        first.pop_back();
    return first;
}

// The visible window with exactly this title (xdotool takes a regular expression).
std::string findWindow(const std::string& display, const std::string& title, double seconds)
{
    std::string pattern = "'^";
    for (char c : title) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += "$'";
    std::string id;
    e2e::waitUntil([&] { return !(id = xdotool(display, "search --onlyvisible --name " + pattern)).empty(); },
                   seconds);
    return id;
}

class DisplayChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb = new Xvfb(); }
    static void TearDownTestSuite()
    {
        delete xvfb;
        xvfb = nullptr;
    }

    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_FALSE(xvfb->display.empty()) << "Xvfb did not start";
        e2e::adoptOrphans();
        patcherRelease = {{".", "Patch", readFile(e2e::binary("Patch")), false, 0755}};
        clientRelease = {
            {"data", "main.dat", testsupport::randomBytes(200 * 1024, 5), false, 0},
            {"data", "rules.txt", std::string(64 * 1024, 'r'), true, 0},
        };
        e2e::publish(server.path(), "patch", "patcher.lst", patcherRelease);
        e2e::publish(server.path(), "patch", "client.lst", clientRelease);
        e2e::writeFileWithMode(install / "Patch", "#!/bin/sh\necho old >> old-patch-ran.txt\n", 0755);
        e2e::writeFileWithMode(install / "Launcher", readFile(e2e::binary("Quillet")), 0755);
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
    }

    void writeConfig(const std::string& httpServer, const std::string& timeoutSeconds = "30")
    {
        writeFile(install / "patch.cfg", e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                          {"QUILLETER_EXE", "Quillet"},
                                                          {"HTTP_SERVER", httpServer},
                                                          {"HTTP_DIR", "/patch"},
                                                          {"LATEST_PATCHER", "patcher.lst"},
                                                          {"LATEST_CLIENT", "client.lst"},
                                                          {"PATCHER_EXE", "Patch"},
                                                          {"CLIENT_EXE", "client.sh"},
                                                          {"NETWORK_TIMEOUT", timeoutSeconds}}));
    }

    static Xvfb* xvfb;
    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir logs;
    std::vector<ReleaseFile> patcherRelease;
    std::vector<ReleaseFile> clientRelease;
};

Xvfb* DisplayChainTest::xvfb = nullptr;

TEST_F(DisplayChainTest, WholeChainRunsWithWindows)
{
    testsupport::NginxServer nginx(server.path());
    writeConfig(nginx.server());

    Program quillet(install / "Launcher", {"Launcher"}, install.path(), logs / "out.txt", logs / "err.txt",
                    xvfb->display);
    ASSERT_TRUE(quillet.waitFor(60)) << quillet.err();
    EXPECT_EQ(quillet.status(), 0) << quillet.err();
    const std::optional<int> patch = e2e::reapOrphan("Patch", 60);
    ASSERT_TRUE(patch.has_value()) << readFile(logs / "err.txt");
    EXPECT_EQ(*patch, 0) << readFile(logs / "err.txt");
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
    e2e::reapOrphan("client.sh", 10);

    EXPECT_EQ(readFile(install / "started.txt"), "1\nPatch.exe\n");
    for (const ReleaseFile& file : patcherRelease)
        EXPECT_EQ(readFile(file.diskPath(install.path())), file.content) << file.localPath();
    for (const ReleaseFile& file : clientRelease)
        EXPECT_EQ(readFile(file.diskPath(install.path())), file.content) << file.localPath();
    // The windows were real: nothing went to the console.
    EXPECT_EQ(readFile(logs / "out.txt"), "");
    EXPECT_EQ(readFile(logs / "err.txt"), "");
}

TEST_F(DisplayChainTest, EscapeInQuilletsWindowCancelsBeforePatchStarts)
{
    testsupport::ScriptedHttpServer stalling;
    testsupport::ScriptedHttpServer::Route stall;
    stall.stallSeconds = 90;
    stalling.route("/patch/patcher.lst", stall);
    stalling.start();
    writeConfig(stalling.server(), "90");

    Program quillet(install / "Launcher", {"Launcher"}, install.path(), logs / "out.txt", logs / "err.txt",
                    xvfb->display);
    const std::string window =
        findWindow(xvfb->display, "Starting Devu Zoza (quilleter version: 1.1.2)", 40);
    ASSERT_FALSE(window.empty()) << "no window; running: " << !quillet.waitFor(0) << " out: " << quillet.out()
                                 << " err: " << quillet.err();
    ASSERT_TRUE(stalling.waitForRequests(1, 15));
    xdotool(xvfb->display, "windowfocus --sync " + window + " key Escape");
    ASSERT_TRUE(quillet.waitFor(10)) << "Escape did not end Quillet";
    EXPECT_EQ(quillet.status(), 2);
    EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_EQ(quillet.err(), "");
}

} // namespace
