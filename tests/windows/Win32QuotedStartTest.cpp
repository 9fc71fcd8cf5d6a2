// A program whose name holds a blank, started the way the engine starts the
// next program: its name written with quoteArgument, two blanks, the
// arguments. The child's runtime must read its own name as one argument and
// see exactly the arguments that follow.
#include "platform/Process.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* recordVariable = "QUILLET_TEST_RECORD_START";

// Started with the variable set, this executable writes the command line it
// got and the runtime's reading of it, one line each, and ends before any test.
const bool recordingChild = [] {
    const char* out = std::getenv(recordVariable);
    if (!out)
        return false;
    const std::string temporary = std::string(out) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << GetCommandLineA() << "\n";
        for (int i = 0; i < __argc; ++i)
            file << __argv[i] << "\n";
    }
    MoveFileA(temporary.c_str(), out);
    std::_Exit(0);
}();

std::string selfPath()
{
    char buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    return std::string(buffer, n);
}

std::string readWhenThere(const std::string& path)
{
    // The child runs on its own; ten seconds bound the wait.
    for (int i = 0; i < 400; ++i) {
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::stringstream content;
            content << in.rdbuf();
            return content.str();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return "<no record>";
}

} // namespace

TEST(Win32QuotedStart, ProgramNameWithABlankStaysOneArgument)
{
    ASSERT_FALSE(recordingChild);
    testsupport::TempDir dir;
    testsupport::ScopedCwd cwd(dir.path());
    const struct {
        const char* program;
        const char* arguments;
        std::string recorded;
    } cases[] = {
        {"my client.exe", "Patch.exe", "\"my client.exe\"  Patch.exe\nmy client.exe\nPatch.exe\n"},
        {"my patch.exe", "Quillet.exe -c patch.cfg",
         "\"my patch.exe\"  Quillet.exe -c patch.cfg\nmy patch.exe\nQuillet.exe\n-c\npatch.cfg\n"},
        {"client.exe", "Patch.exe", "client.exe  Patch.exe\nclient.exe\nPatch.exe\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(CopyFileA(selfPath().c_str(), c.program, FALSE));
        const std::string out = dir.path() + "\\record-" + c.program + ".txt";
        ASSERT_EQ(_putenv_s(recordVariable, out.c_str()), 0);
        const std::error_code error =
            platform::startProgram(c.program, platform::quoteArgument(c.program) + "  " + c.arguments);
        ASSERT_EQ(_putenv_s(recordVariable, ""), 0);
        ASSERT_FALSE(error) << error.message();
        EXPECT_EQ(readWhenThere(out), c.recorded);
    }
}
