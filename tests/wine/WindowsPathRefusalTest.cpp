// The Windows programs under wine refuse a list entry whose name Windows would
// take for something else or cannot carry: the run ends with the download
// message, whose second line names the entry, says why and tells the user to
// contact the vendor, and nothing is started.
#include "tests/e2e/PatchServer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/WineRunner.h"
#include "tests/wine/WindowsInstallation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

struct RefusedName {
    const char* label;
    std::string name;   // the entry's "Name"; its "Path" is "patcher"
    const char* locale; // wine's code page follows it; nullptr: the test's own (1252)
    std::string why;
};

// Names the row in test output.
std::ostream& operator<<(std::ostream& os, const RefusedName& row)
{
    return os << row.label;
}

class WindowsPathRefusalTest : public ::testing::TestWithParam<RefusedName> {};

TEST_P(WindowsPathRefusalTest, EndsWithTheReasonAndStartsNothing)
{
    if (wine::windowsBin().empty())
        GTEST_SKIP() << "QUILLET_WINDOWS_BIN is not set (scripts/test sets it after the Windows build)";
    const RefusedName& row = GetParam();
    const std::string bin = wine::windowsBin();
    testsupport::TempDir server;
    testsupport::TempDir install;
    const std::string patchExe = readFile(bin + "/Patch.exe");
    e2e::publish(server.path(), "patch", "patcher.lst",
                 {{".", "Patch.exe", patchExe, false, 0}, {"patcher", row.name, "refused content\n", false, 0}});
    testsupport::NginxServer nginx(server.path());
    writeFile(install / "patch.cfg", e2e::configText(wine::programsConfig(nginx.server())));
    writeFile(install / "Patch.exe", patchExe);
    writeFile(install / "Quillet.exe", readFile(bin + "/Quillet.exe"));
    if (row.locale) {
        // This test's process alone: each test runs in a process of its own.
        setenv("LANG", row.locale, 1);
        setenv("LC_ALL", row.locale, 1);
    }

    const wine::Outcome quillet = wine::run(install / "Quillet.exe", {}, install.path(), 90);
    ASSERT_TRUE(quillet.ended) << quillet.out << quillet.err;
    EXPECT_EQ(quillet.status, 1) << quillet.out << quillet.err;
    EXPECT_NE(quillet.err.find("Could not download all required updates, please try again later ...\n"),
              std::string::npos)
        << quillet.err;
    const std::string detail =
        "patcher\\" + row.name + ": its entry in the list cannot be fetched: " + row.why + ". Please contact the vendor.\n";
    EXPECT_NE(quillet.err.find(detail), std::string::npos) << quillet.err;
    EXPECT_FALSE(exists(install / "patcher")) << "nothing of the entry is made";
    EXPECT_FALSE(exists(install / "patch.lck")) << "Patch.exe was started";
}

INSTANTIATE_TEST_SUITE_P(
    Names, WindowsPathRefusalTest,
    ::testing::Values(RefusedName{"deviceName", "Aux.txt", nullptr, "\"Aux.txt\" is a device name on Windows"},
                      RefusedName{"finalDot", "notes.", nullptr, "\"notes.\" ends in a dot, which Windows drops from a name"},
                      RefusedName{"slash", "sub/x.txt", nullptr,
                                  "it holds \"/\", which Windows takes as a second folder separator"},
                      // 0xAA means no character in code page 1253 (wine's for el_GR).
                      RefusedName{"notInTheCodePage", "\xAA.txt", "el_GR.UTF-8",
                                  "it holds bytes that this computer's code page (the ANSI code page) has no character "
                                  "for"}),
    [](const ::testing::TestParamInfo<RefusedName>& info) { return std::string(info.param.label); });

} // namespace
