// A file that another program holds while the Windows programs update it,
// under wine against the local servers: the client itself still running, and
// a scanner holding Patch.exe (hold_file.exe shares nothing). The old file
// stays whole, nothing is left beside it, the run ends with status 1 and a
// message that names the file and says to close the program, nothing is
// started, and Quillet's report arrives. The programs run with
// QUILLET_CONSOLE=1; the message is their error output.
#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"

#include <gtest/gtest.h>

#include <memory>

using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The message's second line, after the fixed first one.
std::string adviceLine(const std::string& file)
{
    std::string line = "\n";
    line += file;
    line += " is in use by another program, so the old file is kept. Close that program (for example the client, "
            "if it is still running) and start again.\n";
    return line;
}

class FileInUseUnderWineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        bin = wine::windowsBin();
        holdFileExe = readFile(bin + "/../tests/hold_file.exe");
        patcherRelease = {
            {".", "Patch.exe", readFile(bin + "/Patch.exe"), false, 0},
            {"patcher", "notes.txt", "what changed in the patcher\n", false, 0},
        };
        clientRelease = {
            {".", "client.exe", readFile(bin + "/../tests/recording_client.exe"), false, 0},
            {"data", "main.dat", testsupport::randomBytes(50 * 1024, 1), true, 0},
        };
        e2e::publish(server.path(), "patch", "patcher.lst", patcherRelease);
        e2e::publish(server.path(), "patch", "client.lst", clientRelease);
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        collector.start();
        writeFile(install / "patch.cfg",
                  e2e::configText({
                      {"APPLICATION_NAME", "Devu Zoza"},
                      {"HTTP_SERVER", nginx->server()},
                      {"HTTP_DIR", "/patch"},
                      {"LATEST_PATCHER", "patcher.lst"},
                      {"LATEST_CLIENT", "client.lst"},
                      {"PATCHER_EXE", "Patch.exe"},
                      {"CLIENT_EXE", "client.exe"},
                      {"NETWORK_TIMEOUT", "10"},
                      {"BUGREPORT_URL", "http://" + collector.server() + "/report?where=%s&what=%s"},
                  }));
        writeFile(install / "Quillet.exe", readFile(bin + "/Quillet.exe"));
        writeFile(install / "Patch.exe", "the old patcher");
        writeFile(install / "client.exe", holdFileExe);
        writeFile(install / "data/main.dat", "the old main data");
    }

    void TearDown() override
    {
        if (holder) {
            writeFile(install / "release", "");
            EXPECT_TRUE(holder->waitFor(30)) << "the holder never let go";
        }
    }

    // Starts program (a path under the installation) under wine as
    // hold_file.exe, holding file until the test ends.
    void hold(const std::string& program, const std::string& file)
    {
        holder = std::make_unique<e2e::Program>(
            "/usr/bin/wine", std::vector<std::string>{"wine", install / program, file, "ready", "release", "120"},
            install.path(), install / "holder.out", install / "holder.err");
        ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "ready"); }, 60))
            << readFile(install / "holder.err");
        std::remove((install / "ready").c_str());
    }

    // What the installation holds besides what the test and the holder put there.
    std::vector<std::string> installedNames() const
    {
        std::vector<std::string> names;
        for (const std::string& name : testsupport::listTree(install.path()))
            if (name.rfind("holder.", 0) != 0 && name.rfind("run.", 0) != 0)
                names.push_back(name);
        return names;
    }

    std::string bin;
    std::string holdFileExe;
    std::vector<ReleaseFile> patcherRelease;
    std::vector<ReleaseFile> clientRelease;
    testsupport::TempDir server;
    testsupport::TempDir install;
    std::unique_ptr<testsupport::NginxServer> nginx;
    testsupport::ScriptedHttpServer collector;
    std::unique_ptr<e2e::Program> holder;
};

} // namespace

// The client is still running when Patch.exe means to replace it: Windows (and
// wine) refuse the rename of a running program's file.
TEST_F(FileInUseUnderWineTest, TheRunningClientIsKeptAndTheUserToldToCloseIt)
{
    writeFile(install / "client.log", "");
    hold("client.exe", "client.log");
    writeFile(install / "Patch.exe", patcherRelease[0].content);
    const wine::Outcome patch = wine::run(install / "Patch.exe", {"Quillet.exe"}, install.path(), 90, "run.out",
                                          "run.err");
    ASSERT_TRUE(patch.ended);
    EXPECT_EQ(patch.status, 1) << patch.out << patch.err;
    // The fixed first line with the system's text (wine's is "Sharing
    // violation"; Windows' "The process cannot access the file because it is
    // being used by another process."), then what to do.
    EXPECT_NE(patch.err.find("Patch failed: .\\client.exe: "), std::string::npos) << patch.err;
    EXPECT_NE(patch.err.find(adviceLine(".\\client.exe")), std::string::npos) << patch.err;
    EXPECT_TRUE(readFile(install / "client.exe") == holdFileExe) << "the running client was replaced";
    // The other file was free and is brought up to date.
    EXPECT_TRUE(readFile(install / "data/main.dat") == clientRelease[1].content);
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_FALSE(exists(install / "client.exe.~quillet"));
}

// A scanner holds Patch.exe, sharing nothing, while Quillet.exe updates it:
// Quillet's report names the file and the system's cause.
TEST_F(FileInUseUnderWineTest, AHeldPatcherIsKeptAndTheReportSent)
{
    writeFile(install / "scanner.exe", holdFileExe);
    hold("scanner.exe", "Patch.exe");
    const wine::Outcome quillet = wine::run(install / "Quillet.exe", {}, install.path(), 90, "run.out", "run.err");
    ASSERT_TRUE(quillet.ended);
    EXPECT_EQ(quillet.status, 1) << quillet.out << quillet.err;
    EXPECT_NE(quillet.err.find("Patch failed: .\\Patch.exe: "), std::string::npos) << quillet.err;
    EXPECT_NE(quillet.err.find(adviceLine(".\\Patch.exe")), std::string::npos) << quillet.err;
    EXPECT_EQ(readFile(install / "Patch.exe"), "the old patcher");
    ASSERT_TRUE(collector.waitForRequests(1, 10));
    const std::vector<std::string> requests = collector.requests();
    ASSERT_EQ(requests.size(), 1u);
    const std::string where = "/report?where=patchcore%5csrc%5cPatcher%3a+main%28%29&what=Quillet%3b";
    EXPECT_EQ(requests[0].substr(0, where.size()), where) << requests[0];
    EXPECT_NE(requests[0].find("%3bCException%3a+%2e%5cPatch%2eexe%3a+"), std::string::npos) << requests[0];
    // Nothing was started, and nothing half-installed stays: what could not be
    // put in place is back in "tmpfile", which the next run makes afresh. The
    // walk ended there (Patch.exe, past 1 MiB, went in at once), so the notes
    // that follow it in the list were not fetched.
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_EQ(installedNames(), (std::vector<std::string>{"Patch.exe", "Quillet.exe", "client.exe",
                                                          "data/main.dat", "patch.cfg", "quillet.lck",
                                                          "scanner.exe", "tmpfile"}));
    EXPECT_TRUE(readFile(install / "tmpfile") == patcherRelease[0].content);
}
