// The Windows programs end to end under wine, against the local servers:
// Quillet.exe updates Patch.exe, which updates the client from gzip copies and
// starts it; the FTP fallback; startup refusals and the lock; a failure's
// message and exit status. The programs run with QUILLET_CONSOLE=1, whose
// lines the tests read (the windows are checked in WindowsWindowTest).
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <cstdio>

using e2e::ReleaseFile;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

class WindowsChainTest : public WindowsInstallation {
protected:
    void SetUp() override
    {
        WindowsInstallation::SetUp();
        if (IsSkipped())
            return;
        patcherRelease = {
            {".", "Patch.exe", patchExe, false, 0},
            {"patcher", "notes.txt", "what changed in the patcher\n", false, 0},
        };
        clientRelease = {
            {"data", "main.dat", testsupport::randomBytes(300 * 1024, 1), false, 0},
            {"data\\sounds", "bell.wav", std::string(100 * 1024, 'b') + "ring", true, 0},
            {"docs\\en", "read me.txt", "read me, new edition\n", true, 0},
            {"data", "current.bin", testsupport::randomBytes(5000, 2), false, 0},
        };
        e2e::publish(server.path(), "patch", "patcher.lst", patcherRelease);
        e2e::publish(server.path(), "patch", "client.lst", clientRelease);
    }

    // One release behind: an old Patch.exe that must never run, an outdated, a
    // missing and a current client file.
    void writeOldInstallation(const std::map<std::string, std::string>& entries)
    {
        const std::string oldPatch = "not a program: the old patcher must be replaced before it runs";
        writeInstallation(entries, &oldPatch);
        writeFile(install / "data/main.dat", "the old main data");
        writeFile(install / "docs/en/read me.txt", "read me, old edition\n");
        writeFile(install / "data/current.bin", clientRelease[3].content);
    }

    // Runs Quillet.exe and waits (bounded) for the client to record its start.
    void runChain(const std::string& log)
    {
        const wine::Outcome quillet = run("Quillet.exe", {}, log);
        ASSERT_TRUE(quillet.ended) << quillet.out << quillet.err;
        EXPECT_EQ(quillet.status, 0) << quillet.out << quillet.err;
        ASSERT_TRUE(clientStarted(90)) << readFile(install / (log + ".out")) << readFile(install / (log + ".err"));
    }

    std::vector<ReleaseFile> patcherRelease;
    std::vector<ReleaseFile> clientRelease;
};

TEST_F(WindowsChainTest, QuilletInstallsThePatcherWhichUpdatesFromGzipCopiesAndStartsTheClient)
{
    testsupport::NginxServer nginx(server.path());
    writeOldInstallation(config(nginx.server()));
    runChain("chain");
    // Patch.exe's runtime passes the line through as _spawnl was given it.
    EXPECT_EQ(wine::withUnixLineEnds(readFile(install / "started.txt")), "client.exe  Patch.exe\n");
    expectRelease(patcherRelease);
    expectRelease(clientRelease);
    const std::string out = wine::withUnixLineEnds(readFile(install / "chain.out"));
    EXPECT_NE(out.find("Starting Devu Zoza (quilleter version: 1.1.2)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Updating Devu Zoza (patch version: 1.1.2)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Status: Decompressing...\n"), std::string::npos) << out;
    EXPECT_FALSE(exists(install / "tmpfile"));
    for (const char* lock : {"quillet.lck", "patch.lck"}) {
        ASSERT_TRUE(exists(install / lock)) << lock;
        EXPECT_EQ(readFile(install / lock), "") << lock;
    }
}

TEST_F(WindowsChainTest, FtpIsTheFallbackWhenTheHttpServerIsDown)
{
    testsupport::FtpServer ftp(server.path());
    writeOldInstallation(config("127.0.0.1:" + std::to_string(testsupport::unusedPort()), ftp.server()));
    runChain("ftp");
    expectRelease(patcherRelease);
    expectRelease(clientRelease);
}

TEST_F(WindowsChainTest, PatchRefusesToRunUnlessQuilletStartedIt)
{
    testsupport::NginxServer nginx(server.path());
    writeOldInstallation(config(nginx.server()));
    writeFile(install / "Patch.exe", patchExe);
    const wine::Outcome patch = run("Patch.exe", {}, "wine", 60);
    ASSERT_TRUE(patch.ended);
    EXPECT_NE(patch.status, 0);
    // wine's launcher may add lines of its own on the error output.
    EXPECT_NE(patch.err.find("Please use Quillet.exe to start the application!\n"), std::string::npos)
        << patch.err;
    EXPECT_EQ(patch.err.find("[Press Enter]"), std::string::npos) << "NUL is no console";
    EXPECT_FALSE(exists(install / "started.txt"));
    EXPECT_EQ(readFile(install / "data/main.dat"), "the old main data");
}

TEST_F(WindowsChainTest, AnUnreachableServerEndsWithAMessageAndStartsNothing)
{
    writeOldInstallation(config("127.0.0.1:" + std::to_string(testsupport::unusedPort())));
    const wine::Outcome quillet = run("Quillet.exe", {}, "wine");
    ASSERT_TRUE(quillet.ended);
    EXPECT_EQ(quillet.status, 1) << quillet.out << quillet.err;
    EXPECT_NE(quillet.err.find("Could not connect to patch server"), std::string::npos) << quillet.err;
    EXPECT_FALSE(exists(install / "started.txt"));
}

} // namespace
