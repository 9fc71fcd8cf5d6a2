// The README's Windows demo command on a machine with no display: the Windows
// programs under wine in a prefix of the demo's own, their windows on a
// virtual display; it must show the client starting and leave neither its
// server, its wine programs nor its folder behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "tests/support/TestSupport.h"
#include "tests/support/ToolRunner.h"
#include "tests/support/WineRunner.h"

namespace {

TEST(WindowsDemoTest, RunsTheWholeUpdateWithTheWindowsProgramsAndCleansUp)
{
    if (wine::windowsBin().empty())
        GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
    testsupport::TempDir logs;
    auto result = toolrunner::run({"/bin/bash", std::string(QUILLET_SOURCE_DIR) + "/scripts/demo", "--windows",
                                   "--no-setup", "--no-build", "--build-dir", wine::windowsBin() + "/..",
                                   "--publisher", std::string(QUILLET_BIN_DIR) + "/mkpatchlist", "--big-mib", "4",
                                   "--rate-kib", "8192"},
                                  logs.path(), {}, {"DISPLAY=", "TMPDIR=" + logs.path()},
                                  std::chrono::seconds(240));
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("\nClient started with arguments: Patch.exe\n"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Quillet.exe updated Patch.exe, Patch.exe updated the client"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("the windows are on the virtual display"), std::string::npos) << result.out;

    std::smatch folder;
    ASSERT_TRUE(std::regex_search(result.out, folder, std::regex("sample release in (\\S+)")));
    EXPECT_FALSE(std::filesystem::exists(folder[1].str())) << "demo folder left behind";
    // wineserver -k ended the prefix's programs: nothing runs from the folder.
    for (const auto& process : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        const auto cwd = std::filesystem::read_symlink(process.path() / "cwd", error);
        if (!error) {
            EXPECT_NE(cwd.string().rfind(folder[1].str(), 0), 0u) << process.path() << " still runs in the folder";
        }
    }
}

} // namespace
