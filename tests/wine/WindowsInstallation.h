// An installation of the Windows programs for the tests under wine: a server
// folder, an installation folder with Quillet.exe, Patch.exe and the recording
// client, the configuration both programs read, and the programs run there
// with QUILLET_CONSOLE=1, whose lines the tests read.
#pragma once

#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace wine {

// The configuration both Windows programs read in these tests: the lists
// "patcher.lst" and "client.lst" in the HTTP server's folder "patch".
inline std::map<std::string, std::string> programsConfig(const std::string& http)
{
    return {
        {"APPLICATION_NAME", "Devu Zoza"},
        {"QUILLETER_EXE", "Quillet.exe"},
        {"HTTP_SERVER", http},
        {"HTTP_DIR", "/patch"},
        {"LATEST_PATCHER", "patcher.lst"},
        {"LATEST_CLIENT", "client.lst"},
        {"PATCHER_EXE", "Patch.exe"},
        {"CLIENT_EXE", "client.exe"},
        {"NETWORK_TIMEOUT", "10"},
    };
}

} // namespace wine

class WindowsInstallation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (wine::windowsBin().empty())
            GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
        bin = wine::windowsBin();
        patchExe = testsupport::readFile(bin + "/Patch.exe");
        clientExe = testsupport::readFile(bin + "/../tests/recording_client.exe");
    }

    // Both programs' configuration, with an FTP server when ftp names one.
    std::map<std::string, std::string> config(const std::string& http, const std::string& ftp = "") const
    {
        std::map<std::string, std::string> entries = wine::programsConfig(http);
        entries["FTP_SERVER"] = ftp;
        entries["FTP_DIR"] = ftp.empty() ? "" : "patch";
        return entries;
    }

    // The programs and "patch.cfg" in the installation; Patch.exe is the
    // build's own unless patchProgram gives other bytes.
    void writeInstallation(const std::map<std::string, std::string>& entries, const std::string* patchProgram = nullptr)
    {
        testsupport::writeFile(install / "patch.cfg", e2e::configText(entries));
        testsupport::writeFile(install / "Patch.exe", patchProgram ? *patchProgram : patchExe);
        testsupport::writeFile(install / "client.exe", clientExe);
        testsupport::writeFile(install / "Quillet.exe", testsupport::readFile(bin + "/Quillet.exe"));
    }

    // Empties the installation folder, for a table's next case.
    void emptyInstallation()
    {
        testsupport::removeTree(install.path());
        std::filesystem::create_directories(install.path());
    }

    // The installation's files as writeInstallation left them and others (a
    // run's logs and lock file), sorted as testsupport::listTree gives them.
    static std::vector<std::string> installedFiles(std::vector<std::string> others)
    {
        others.insert(others.end(), {"Patch.exe", "Quillet.exe", "client.exe", "patch.cfg"});
        std::sort(others.begin(), others.end());
        return others;
    }

    void expectRelease(const std::vector<e2e::ReleaseFile>& release)
    {
        for (const e2e::ReleaseFile& file : release) {
            ASSERT_TRUE(testsupport::exists(file.diskPath(install.path()))) << file.localPath();
            // Compared as a flag: the programs are megabytes of binary text.
            EXPECT_TRUE(testsupport::readFile(file.diskPath(install.path())) == file.content) << file.localPath();
        }
    }

    // Starts the installation's program (e.g. "Patch.exe") with arguments; its
    // output goes to <log>.out and <log>.err in the installation.
    std::unique_ptr<e2e::Program> start(const std::string& program, const std::vector<std::string>& arguments,
                                        const std::string& log)
    {
        return wine::start(install / program, arguments, install.path(), log + ".out", log + ".err");
    }

    // Runs the program to its end (bounded), as start does.
    wine::Outcome run(const std::string& program, const std::vector<std::string>& arguments, const std::string& log,
                      double seconds = 90)
    {
        return wine::run(install / program, arguments, install.path(), seconds, log + ".out", log + ".err");
    }

    // The request target of a file in the server's folder "patch" as the
    // Windows build asks for it: each "\" escaped as "%5C" (nginx decodes it,
    // our scripted server takes targets as they come).
    static std::string requestTarget(const std::string& remoteName)
    {
        std::string target = "/patch/";
        for (char c : remoteName)
            target += c == '\\' ? std::string("%5C") : std::string(1, c);
        return target;
    }

    // Patch.exe as Quillet.exe starts it.
    static std::vector<std::string> startedByQuillet() { return {"Quillet.exe", "-c", "patch.cfg"}; }

    // Whether the client recorded its start within seconds.
    bool clientStarted(double seconds) const
    {
        return e2e::waitUntil([&] { return testsupport::exists(install / "started.txt"); }, seconds);
    }

    std::string bin;
    std::string patchExe;
    std::string clientExe;
    testsupport::TempDir server;
    testsupport::TempDir install;
};
