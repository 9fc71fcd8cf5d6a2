// The chain under a real X server (Xvfb started by the test): both programs
// run with their GTK windows instead of the console, and Escape in Quillet's
// window cancels the run before Patch is started.
#include <gtest/gtest.h>

#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"
#include "tests/support/XdoTool.h"

namespace {

using e2e::Program;
using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::findWindow;
using testsupport::readFile;
using testsupport::writeFile;

// One X server is shared by the whole suite, while every test gets its own served folder, install
// folder and log folder. SetUp fills the first two with a complete release and an outdated
// installation. A test then only has to write the config for its server and start Launcher.
class DisplayChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without Xvfb the pointer stays null and no error is recorded; SetUp makes the same check
        // and skips the tests.
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        try {
            xvfb = new testsupport::XvfbServer();
        } catch (const std::exception& e) {
            // The text is kept because the failure belongs to the tests: SetUp asserts on the null
            // pointer and prints this reason.
            xvfbError = e.what();
        }
    }
    static void TearDownTestSuite()
    {
        delete xvfb;
        xvfb = nullptr;
    }

    void SetUp() override
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0)
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        ASSERT_NE(xvfb, nullptr) << xvfbError;
        // Has to happen before a program is started: Quillet can end while Patch still runs, and
        // reapOrphan later collects Patch and the client, which are not direct children of the
        // test.
        e2e::adoptOrphans();
        patcherRelease = {{".", "Patch", readFile(e2e::binary("Patch")), false, 0755}};
        clientRelease = {
            {"data", "main.dat", testsupport::randomBytes(200 * 1024, 5), false, 0},
            {"data", "rules.txt", std::string(64 * 1024, 'r'), true, 0},
        };
        e2e::publish(server.path(), "patch", "patcher.lst", patcherRelease);
        e2e::publish(server.path(), "patch", "client.lst", clientRelease);
        // The outdated Patch is a script that leaves a file when it runs. A test can therefore see
        // whether it was started, and an update must replace it with the built binary.
        e2e::writeFileWithMode(install / "Patch", "#!/bin/sh\necho old >> old-patch-ran.txt\n", 0755);
        // Quillet is installed as Launcher although the config calls it Quillet, so the chain has
        // to work under a different file name.
        e2e::writeFileWithMode(install / "Launcher", readFile(e2e::binary("Quillet")), 0755);
        e2e::writeFileWithMode(install / "client.sh", e2e::recordingClient(), 0755);
    }

    // The list names and the /patch folder must match what SetUp publishes. The timeout is a
    // parameter for the test whose server stalls.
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

    static testsupport::XvfbServer* xvfb;
    static std::string xvfbError;
    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir logs;
    std::vector<ReleaseFile> patcherRelease;
    std::vector<ReleaseFile> clientRelease;
};

testsupport::XvfbServer* DisplayChainTest::xvfb = nullptr;
std::string DisplayChainTest::xvfbError;

TEST_F(DisplayChainTest, WholeChainRunsWithWindows)
{
    testsupport::NginxServer nginx(server.path());
    writeConfig(nginx.server());

    Program quillet(install / "Launcher", {"Launcher"}, install.path(), logs / "out.txt", logs / "err.txt",
                    xvfb->display());
    ASSERT_TRUE(quillet.waitFor(60)) << quillet.err();
    EXPECT_EQ(quillet.status(), 0) << quillet.err();
    // Patch outlives Quillet, so its status comes through the orphan route. An empty result means
    // it was not collected in time, hence the assertion before the dereference.
    const std::optional<int> patch = e2e::reapOrphan("Patch", 60);
    ASSERT_TRUE(patch.has_value()) << readFile(logs / "err.txt");
    EXPECT_EQ(*patch, 0) << readFile(logs / "err.txt");
    // The client's file can appear after Patch has ended, so it is polled for and not read at
    // once.
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "started.txt"); }, 20));
    // The result is ignored: the call only collects the client, whose status is not part of this
    // test.
    e2e::reapOrphan("client.sh", 10);

    EXPECT_EQ(readFile(install / "started.txt"), "1\nPatch.exe\n");
    // For Patch this shows that the script from SetUp was replaced by the published binary, byte
    // for byte.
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
    // Stalling the patcher list holds Quillet before it can learn what to update, and so before it
    // starts Patch.
    stalling.route("/patch/patcher.lst", stall);
    stalling.start();
    // The timeout is as long as the stall and well beyond the waits below, so Quillet should end
    // through Escape and not through a network error.
    writeConfig(stalling.server(), "90");

    Program quillet(install / "Launcher", {"Launcher"}, install.path(), logs / "out.txt", logs / "err.txt",
                    xvfb->display());
    const std::string window =
        findWindow(xvfb->display(), "Starting Devu Zoza (quilleter version: 1.1.2)", 40);
    ASSERT_FALSE(window.empty()) << "no window; running: " << !quillet.waitFor(0.05)
                                 << " out: " << quillet.out() << " err: " << quillet.err();
    // Makes sure the run is really inside the stalled request when the key arrives, not still
    // ahead of it.
    ASSERT_TRUE(stalling.waitForRequests(1, 15));
    // Found means mapped, not yet taking input: press until Quillet ends, not once.
    const auto ended = [&] { return quillet.waitFor(0.05); };
    ASSERT_TRUE(testsupport::pressKeyUntil(xvfb->display(), window, "Escape", ended, 20))
        << "Escape did not end Quillet";
    EXPECT_EQ(quillet.status(), 2);
    // The two files cover both later stages: the first would come from the installed Patch, the
    // second from the client.
    EXPECT_FALSE(exists(install / "old-patch-ran.txt"));
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_EQ(quillet.err(), "");
}

} // namespace
