// The Win32 process services and system description: the command line as
// the process received it, _spawnl's failures in strerror's words, and the
// values the error reports describe the machine with.
#include "platform/Process.h"
#include "platform/SystemInfo.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

TEST(Win32Process, CommandLineIsTheSystemsWholeLine)
{
    EXPECT_EQ(platform::commandLine(), GetCommandLineA());
    platform::setCommandLine(0, nullptr);
    EXPECT_EQ(platform::commandLine(), GetCommandLineA());
    const std::vector<std::string> arguments = platform::splitCommandLine(platform::commandLine());
    ASSERT_FALSE(arguments.empty());
    EXPECT_NE(arguments[0].find("Win32ProcessTest"), std::string::npos) << arguments[0];
}

TEST(Win32Process, AMissingProgramFailsWithTheRuntimesText)
{
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    const std::error_code error = platform::startProgram("missing.exe", "missing.exe  Patch.exe");
    EXPECT_TRUE(error == std::errc::no_such_file_or_directory) << error.value() << " " << error.message();
    EXPECT_EQ(error.message(), std::strerror(ENOENT));
}

TEST(Win32SystemInfo, DescribesAnNtSystem)
{
    const platform::OsVersion version = platform::osVersion();
    EXPECT_EQ(version.platformId, VER_PLATFORM_WIN32_NT);
    EXPECT_GE(version.major, 5);
    EXPECT_EQ(platform::processorType(), platform::processorTypes::amdX8664);
    platform::DisplayMode mode;
    if (platform::currentDisplayMode(mode)) {
        EXPECT_LE(mode.deviceName.size(), 32u);
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
    }
}
