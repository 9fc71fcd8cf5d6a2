// How the two programs start: which configuration file they choose, what
// Quillet hands to Patch, and every refusal before a run, each with its
// message and exit status and with nothing fetched or started.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "tests/e2e/PatchServer.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TestSupport.h"

namespace {

using e2e::Program;
using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

// A configuration whose server cannot be reached: any run that gets that far fails.
std::string unreachableConfig()
{
    return e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                            {"QUILLETER_EXE", "Quillet"},
                            {"HTTP_SERVER", "patch.invalid"},
                            {"HTTP_DIR", "/patch"},
                            {"NETWORK_TIMEOUT", "5"},
                            {"CLIENT_EXE", "client.sh"},
                            {"PATCHER_EXE", "fake-patch.sh"}});
}

struct Refusal {
    const char* label;
    const char* program;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> files; // written into the installation
    std::string message;                                    // stderr's first line (the fixed text)
    std::string detail = "";                                // its second line; {folder}: the installation
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const Refusal& value, std::ostream* out)
{
    *out << value.label;
}

std::string longName()
{
    return std::string(128, 'n') + ".cfg";
}

const std::vector<Refusal>& refusals()
{
    static const std::vector<Refusal> cases = {
        {"PatchStartedDirectly",
         "Patch",
         {},
         {{"patch.cfg", unreachableConfig()}},
         "Please use Quillet to start the application!\n"},
        {"PatchLaunchCheckIsCaseSensitive",
         "Patch",
         {"quillet.exe", "-c", "patch.cfg"},
         {{"patch.cfg", unreachableConfig()}},
         "Please use Quillet to start the application!\n"},
        {"PatchRefusalWithoutQuilleterName",
         "Patch",
         {},
         {{"patch.cfg", "APPLICATION_NAME=x\n"}},
         "Please use  to start the application!\n"},
        {"PatchMissingSuppliedFile",
         "Patch",
         {"Quillet.exe", "-c", "missing.cfg"},
         {{"patch.cfg", unreachableConfig()}},
         "Cannot find the supplied configuration file: missing.cfg\n"},
        {"PatchOptionAtTheEnd",
         "Patch",
         {"Quillet.exe", "-c"},
         {{"patch.cfg", unreachableConfig()}},
         "Cannot find the supplied configuration file: \n"},
        // A shell hands the name over without its quotes; the command line
        // quotes it again, as a Windows command line would hold it.
        {"PatchQuotedNameKeepsItsQuote",
         "Patch",
         {"Quillet.exe", "-c", "my patch.cfg"},
         {{"my patch.cfg", unreachableConfig()}},
         "Cannot find the supplied configuration file: \"my\n"},
        {"PatchConfigurationBeforeLaunchCheck",
         "Patch",
         {},
         {},
         "Cannot open the patcher configuration file patch.cfg, please contact support\n",
         "Looked for it in {folder}: there is no such file there.\n"},
        {"PatchIncompleteConfiguration",
         "Patch",
         {"Quillet.exe"},
         {{"patch.cfg", "HTTP_SERVER=x"}},
         "Cannot open the patcher configuration file patch.cfg, please contact support\n",
         "Reading it in {folder} stopped at line 1: the last entry has no line end (add a new line after it).\n"},
        {"PatchNameTooLong",
         "Patch",
         {"Quillet.exe", "-c", longName()},
         {{longName(), unreachableConfig()}},
         "The supplied configuration file name is longer than 127 characters: " + longName() + "\n"},
        {"QuilletMissingSuppliedFile",
         "Quillet",
         {"-c", "missing.cfg"},
         {{"patch.cfg", unreachableConfig()}},
         "Cannot find the supplied configuration file: missing.cfg\n"},
        {"QuilletNoConfiguration",
         "Quillet",
         {},
         {},
         "Cannot open the configuration file patch.cfg, please contact support\n",
         "Looked for it in {folder}: there is no such file there.\n"},
        {"QuilletNameTooLong",
         "Quillet",
         {"-c", longName()},
         {{longName(), unreachableConfig()}},
         "The supplied configuration file name is longer than 127 characters: " + longName() + "\n"},
    };
    return cases;
}

class RefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTest, RefusesWithItsMessageAndStartsNothing)
{
    const Refusal& refusal = GetParam();
    testsupport::TempDir install;
    testsupport::TempDir logs;
    for (const auto& [name, content] : refusal.files)
        writeFile(install / name, content);
    // A lock file an earlier run (or anything else) left with bytes in it.
    const std::string lock =
        install / (std::string(refusal.program) == "Patch" ? "patch.lck" : "quillet.lck");
    writeFile(lock, "left by an earlier run");

    std::vector<std::string> argv{refusal.program};
    argv.insert(argv.end(), refusal.arguments.begin(), refusal.arguments.end());
    // Run from where it was built: the programs work in their current directory.
    Program run(e2e::binary(refusal.program), argv, install.path(), logs / "out.txt", logs / "err.txt");
    ASSERT_TRUE(run.waitFor(30)) << run.out();
    EXPECT_EQ(run.status(), 1);
    std::string detail = refusal.detail;
    if (const size_t at = detail.find("{folder}"); at != std::string::npos)
        detail.replace(at, 8, install.path());
    EXPECT_EQ(run.err(), refusal.message + detail);
    // The window was never shown and no engine ran.
    EXPECT_EQ(run.out(), "");
    EXPECT_FALSE(exists(install / "tmpfile"));
    // The lock was taken and stays on disk, emptied.
    ASSERT_TRUE(exists(lock));
    EXPECT_EQ(readFile(lock), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, RefusalTest, ::testing::ValuesIn(refusals()),
                         [](const auto& info) { return std::string(info.param.label); });

// A lock file that cannot be created for another reason than a second
// instance: an orderly refusal naming the file and the reason.
TEST(LockFileTest, UncreatableLockFileIsReportedWithStatusOne)
{
    for (const char* program : {"Patch", "Quillet"}) {
        SCOPED_TRACE(program);
        testsupport::TempDir install;
        testsupport::TempDir logs;
        const std::string lockName = std::string(program) == "Patch" ? "patch.lck" : "quillet.lck";
        ASSERT_EQ(mkdir((install / lockName).c_str(), 0755), 0);
        writeFile(install / "patch.cfg", unreachableConfig());
        Program run(e2e::binary(program), {program, "Quillet.exe"}, install.path(), logs / "out.txt",
                    logs / "err.txt");
        ASSERT_TRUE(run.waitFor(30));
        EXPECT_EQ(run.status(), 1);
        EXPECT_EQ(run.err(),
                  "Cannot create the lock file " + lockName +
                      ": Is a directory. Please check that you may write to the installation folder.\n");
        EXPECT_EQ(run.out(), "");
    }
}

// Off a terminal the window is a few lines on stdout: the title (here with an
// empty product name), then each status as the window shows it; the failure's
// message alone goes to stderr.
TEST(ConsoleWindowTest, FailedRunPrintsTitleAndStatusLinesInOrder)
{
    const struct {
        const char* program;
        std::string out;
    } cases[] = {
        {"Patch", "Updating  (patch version: 1.1.2)\nStatus: Initializing\nStatus: Connecting...\n"},
        {"Quillet", "Starting  (quilleter version: 1.1.2)\nConnecting...\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        testsupport::TempDir install;
        testsupport::TempDir logs;
        const std::string unused = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
        writeFile(install / "patch.cfg",
                  e2e::configText({{"HTTP_SERVER", unused},
                                   {"HTTP_DIR", "/patch"},
                                   {"NETWORK_TIMEOUT", "5"},
                                   {"LATEST_CLIENT", "client.lst"},
                                   {"LATEST_PATCHER", "patcher.lst"},
                                   {"CLIENT_EXE", "client.sh"},
                                   {"PATCHER_EXE", "fake-patch.sh"}}));
        Program run(e2e::binary(c.program), {c.program, "Quillet.exe"}, install.path(), logs / "out.txt",
                    logs / "err.txt");
        ASSERT_TRUE(run.waitFor(60)) << run.out() << run.err();
        EXPECT_EQ(run.status(), 1);
        EXPECT_EQ(run.out(), c.out);
        // The fixed text, then the servers tried and why each failed.
        EXPECT_EQ(run.err(), "Could not connect to patch server, please try again later ...\nTried " + unused +
                                 " (HTTP): could not connect (refused or unreachable); no FTP server set.\n");
    }
}

// What Quillet passes on to the program it starts: "Quillet.exe", then "-c"
// and the configuration file it chose, exactly as chosen.
struct Handover {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> configFiles; // each one a working configuration
    std::string recorded;                 // what the started program records
};

// Names the case in test listings (instead of a dump of its bytes).
void PrintTo(const Handover& value, std::ostream* out)
{
    *out << value.label;
}

class HandoverTest : public ::testing::TestWithParam<Handover> {};

TEST_P(HandoverTest, QuilletStartsThePatcherWithItsConfigurationFile)
{
    const Handover& handover = GetParam();
    e2e::adoptOrphans();
    testsupport::TempDir server;
    testsupport::TempDir install;
    testsupport::TempDir logs;
    e2e::publish(server.path(), "patch", "patcher.lst", {});
    testsupport::NginxServer nginx(server.path());

    const std::string working = e2e::configText({{"APPLICATION_NAME", "Devu Zoza"},
                                                 {"HTTP_SERVER", nginx.server()},
                                                 {"HTTP_DIR", "/patch"},
                                                 {"LATEST_PATCHER", "patcher.lst"},
                                                 {"PATCHER_EXE", "fake-patch.sh"}});
    // patch.cfg, when not chosen, would fail the run.
    writeFile(install / "patch.cfg", unreachableConfig());
    for (const std::string& name : handover.configFiles)
        writeFile(install / name, working);
    e2e::writeFileWithMode(install / "fake-patch.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" > handed.txt\n",
                           0755);

    std::vector<std::string> argv{"Quillet"};
    argv.insert(argv.end(), handover.arguments.begin(), handover.arguments.end());
    Program quillet(e2e::binary("Quillet"), argv, install.path(), logs / "out.txt", logs / "err.txt");
    ASSERT_TRUE(quillet.waitFor(60)) << quillet.out() << quillet.err();
    EXPECT_EQ(quillet.status(), 0) << quillet.err();
    EXPECT_EQ(quillet.err(), "");
    ASSERT_TRUE(e2e::waitUntil([&] { return exists(install / "handed.txt"); }, 20));
    e2e::reapOrphan("fake-patch.sh", 10);
    EXPECT_EQ(readFile(install / "handed.txt"), handover.recorded);
    // With nothing to fetch the list stays in "tmpfile".
    EXPECT_EQ(readFile(install / "tmpfile"), readFile(server / "patch/patcher.lst"));
    EXPECT_NE(quillet.out().find("Starting Devu Zoza (quilleter version: 1.1.2)\n"), std::string::npos);
    EXPECT_EQ(quillet.out().find("Initializing"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, HandoverTest,
    ::testing::Values(
        Handover{"VerifyPreferredOverPatch", {}, {"verify.cfg"}, "Quillet.exe\n-c\nverify.cfg\n"},
        Handover{"SuppliedWithSpace", {"-c", "other.cfg"}, {"other.cfg"}, "Quillet.exe\n-c\nother.cfg\n"},
        Handover{"SuppliedWithoutSpace", {"-cother.cfg"}, {"other.cfg"}, "Quillet.exe\n-c\nother.cfg\n"},
        Handover{"SuppliedOverVerify",
                 {"-c", "sub/other.cfg"},
                 {"verify.cfg", "sub/other.cfg"},
                 "Quillet.exe\n-c\nsub/other.cfg\n"}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace

// Desktop shortcuts start a program by its full path: "-c" in a folder's name
// ("my-casino", "poker-client") is no option, also when the path holds a blank.
TEST(FullPathTest, ProgramStartedByItsFullPathReadsItsOwnConfiguration)
{
    for (const char* program : {"Patch", "Quillet"}) {
        for (const char* folder : {"my-casino", "my games/poker-client"}) {
            SCOPED_TRACE(std::string(program) + " in " + folder);
            testsupport::TempDir root;
            testsupport::TempDir logs;
            const std::string install = root / folder;
            const std::string path = install + "/" + program;
            e2e::writeFileWithMode(path, readFile(e2e::binary(program)), 0755);
            const std::string unused = "127.0.0.1:" + std::to_string(testsupport::unusedPort());
            writeFile(
                install + "/patch.cfg",
                e2e::configText({{"HTTP_SERVER", unused},
                                 {"HTTP_DIR", "/patch"},
                                 {"NETWORK_TIMEOUT", "5"}}));
            Program run(path, {path, "Quillet.exe"}, install, logs / "out.txt", logs / "err.txt");
            ASSERT_TRUE(run.waitFor(60)) << run.err();
            EXPECT_EQ(run.status(), 1);
            // It got as far as the server its own configuration names.
            EXPECT_EQ(run.err(), "Could not connect to patch server, please try again later ...\nTried " + unused +
                                     " (HTTP): could not connect (refused or unreachable); no FTP server set.\n");
        }
    }
}
