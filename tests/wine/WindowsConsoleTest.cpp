// QUILLET_CONSOLE=1 for the Windows programs, which are window programs with
// no console of their own: started from a script's console they follow the
// console contract there (status lines on standard output, messages on
// standard error, the exit status).
//
// What wine does differently from Windows: it hands a window program the
// standard handles of the console program that starts it even when the
// starter passes none, so under wine the lines arrive through those handles;
// on Windows the program finds no handles, attaches to the starter's console
// (AttachConsole) and reopens its output on "CONOUT$". And wine turns no
// SIGINT into a console's Ctrl-C for a program started from a Linux process,
// so Ctrl-C in the console mode is tested on Linux only (ConsoleUiTest,
// KillTest), where the same loop answers it.
#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"

#include <gtest/gtest.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

TEST(WindowsConsoleTest, StartedFromAScriptsConsoleTheProgramWritesItsLinesThere)
{
    if (wine::windowsBin().empty())
        GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
    const std::string bin = wine::windowsBin();
    testsupport::TempDir install;
    const std::string unused = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
    writeFile(install / "patch.cfg", e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                      {"QUILLETER_EXE", "Quillet.exe"},
                                                      {"HTTP_SERVER", unused},
                                                      {"HTTP_DIR", "/patch"},
                                                      {"LATEST_CLIENT", "client.lst"},
                                                      {"CLIENT_EXE", "client.exe"},
                                                      {"NETWORK_TIMEOUT", "10"}}));
    writeFile(install / "Patch.exe", readFile(bin + "/Patch.exe"));
    // wine::run sets QUILLET_CONSOLE=1 and keeps the programs off any display.
    const wine::Outcome run = wine::run(bin + "/../tests/console_parent.exe",
                                        {"Patch.exe", "Quillet.exe", "-c", "patch.cfg"}, install.path(), 90);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out.find("Updating Devu Zoza (patch version: 1.1.2)\nStatus: Initializing\nStatus: Connecting...\n"),
              0u)
        << run.out;
    EXPECT_NE(run.err.find("Could not connect to patch server, please try again later ...\nTried " + unused), 
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.err.find("[Press Enter]"), std::string::npos) << "a script's console is not asked for Enter";
}

} // namespace
