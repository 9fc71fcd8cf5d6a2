// The command line, its splitting into arguments, and starting programs.
#include "platform/Process.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using testsupport::ScopedCwd;
using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// Set only around the start of a recorder. Its value is the path the child writes its record to.
constexpr const char* recordVariable = "QUILLET_TEST_RECORD_ARGV";

// Started as a child with the variable set, this executable records its own
// argv, exactly as the kernel handed it over, and ends before any test runs.
const bool recordingChild = [] {
    const char* out = std::getenv(recordVariable);
    if (!out)
        return false;
    // The kernel gives the arguments here with a NUL after each one, so empty arguments and blanks
    // inside an argument survive for splitNul.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    // The parent polls for the final name and reads it as soon as it exists. Writing under another
    // name and renaming afterwards keeps it from reading half a record; the inner block closes the
    // stream, and so flushes it, before the rename.
    std::string temporary = std::string(out) + ".part";
    {
        std::ofstream file(temporary, std::ios::binary);
        file << content.str();
    }
    std::rename(temporary.c_str(), out);
    // Leaves without running static destructors or exit handlers, and main is not reached, so the
    // child cannot start the tests a second time.
    std::_Exit(0);
}();

// A NUL ends an argument rather than separating two, so "a\0\0" gives "a" and "". Bytes after the
// last NUL are dropped.
std::vector<std::string> splitNul(const std::string& data)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : data) {
        if (c == '\0') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return parts;
}

// Polls for a file for at most ten seconds.
bool waitForFile(const std::string& path)
{
    for (int i = 0; i < 400; ++i) {
        // Existence is all that is checked, so whoever writes the file must rename it into place
        // once it is complete.
        if (testsupport::exists(path))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

std::string selfPath()
{
    char buffer[4096];
    // readlink does not terminate the buffer, so the string is built from the returned length. A
    // failure gives an empty string.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

void writeScript(const std::string& path, const std::string& body)
{
    writeFile(path, "#!/bin/sh\n" + body);
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
}

// Sets a variable for one scope and puts the former state back. The name is kept as a pointer and
// must outlive the object. hadValue tells a variable that was set but empty from one that was not
// set at all.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : variable(name)
    {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        if (const char* old = std::getenv(name))
            previousValue = old, hadValue = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (hadValue)
            ::setenv(variable, previousValue.c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    const char* variable;
    std::string previousValue;
    bool hadValue = false;
};

} // namespace

// The command line a Windows program gets: every argument that holds a blank,
// a quote or nothing is quoted, so that splitting the line gives argv back.
TEST(CommandLine, IsArgvJoinedAndQuotedAsTheWindowsRuntimeReadsIt)
{
    // Writable arrays, because argv is an array of char* and a string literal does not convert to
    // that.
    char a0[] = "/opt/x y/Patch";
    char a1[] = "Quillet.exe";
    char a2[] = "-c";
    char a3[] = "";
    char a4[] = "patch.cfg";
    char a5[] = "say \"hi\"";
    char* argv[] = {a0, a1, a2, a3, a4, a5, nullptr};
    platform::setCommandLine(6, argv);
    EXPECT_EQ(platform::commandLine(), "\"/opt/x y/Patch\" Quillet.exe -c \"\" patch.cfg \"say \\\"hi\\\"\"");
    EXPECT_EQ(platform::splitCommandLine(platform::commandLine()),
              (std::vector<std::string>{a0, a1, a2, a3, a4, a5}));
    // A second call replaces the stored line: nothing of the six arguments before may remain.
    platform::setCommandLine(1, argv);
    EXPECT_EQ(platform::commandLine(), "\"/opt/x y/Patch\"");
    char plain[] = "./Patch";
    char* plainArgv[] = {plain, a1, nullptr};
    platform::setCommandLine(2, plainArgv);
    EXPECT_EQ(platform::commandLine(), "./Patch Quillet.exe");
}

TEST(QuoteArgument, SplitsBackIntoTheSameArgument)
{
    // Backslashes are doubled only where a quote follows them. a\\b stays as it is, but the final
    // backslash of "C:\with space\" stands before the closing quote and becomes two. In x\" y the
    // backslash gives two and the quote adds one of its own, three in all.
    struct Case {
        std::string argument;
        std::string quoted;
    } cases[] = {
        {"client.sh", "client.sh"},
        {"C:\\dir\\client.exe", "C:\\dir\\client.exe"},
        {"a\\\\b", "a\\\\b"},
        {"my client.sh", "\"my client.sh\""},
        {"tab\there", "\"tab\there\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\"b", "\"a\\\"b\""},
        {"C:\\with space\\", "\"C:\\with space\\\\\""},
        {"x\\\" y", "\"x\\\\\\\" y\""},
        {"\"", "\"\\\"\""},
        {"\"\"", "\"\\\"\\\"\""},
        {" lead and trail ", "\" lead and trail \""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::quoteArgument(c.argument), c.quoted) << c.argument;
        EXPECT_EQ(platform::splitCommandLine(platform::quoteArgument(c.argument)),
                  std::vector<std::string>{c.argument})
            << c.argument;
        // Also in the middle of a line, with the program's two blanks after it.
        EXPECT_EQ(platform::splitCommandLine("a " + platform::quoteArgument(c.argument) + "  Patch.exe"),
                  (std::vector<std::string>{"a", c.argument, "Patch.exe"}))
            << c.argument;
    }
}

TEST(SplitCommandLine, FollowsTheWindowsRuntimeRules)
{
    // Before a quote, two backslashes give one and the quote still opens or closes a run; an odd
    // one left over makes the quote literal. So a\\"b c" is the single argument a\b c, while
    // a\\\"b is a\"b. Inside a run a doubled quote gives one quote and the run goes on: "a""b c" d
    // splits into a"b c and d. Outside a run, a""b is just an empty run, which leaves ab.
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"", {}},
        {"   \t ", {}},
        {"client", {"client"}},
        {"client  Patch.exe", {"client", "Patch.exe"}},
        {"  lead\tand trail\t ", {"lead", "and", "trail"}},
        {"Patch  Quillet.exe -c patch.cfg", {"Patch", "Quillet.exe", "-c", "patch.cfg"}},
        {"a \"b c\" d", {"a", "b c", "d"}},
        {"x\"y z\"w", {"xy zw"}},
        {"a \"\" b", {"a", "", "b"}},
        {"\"\"", {""}},
        {"\"unterminated run", {"unterminated run"}},
        {"a\\b c\\\\d", {"a\\b", "c\\\\d"}},
        {"trailing\\", {"trailing\\"}},
        {"a\\\"b", {"a\"b"}},
        {"a\\\\\"b c\"", {"a\\b c"}},
        {"a\\\\\\\"b", {"a\\\"b"}},
        {"\"a\\\"b c\"", {"a\"b c"}},
        {"C:\\dir\\ \"C:\\with space\\\\\"", {"C:\\dir\\", "C:\\with space\\"}},
        {"\"a\"\"b\"", {"a\"b"}},
        {"\"a\"\"b c\" d", {"a\"b c", "d"}},
        {"a\"\"b", {"ab"}},
        {"\"\"\"\"", {"\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::splitCommandLine(c.line), c.arguments) << c.line;
}

class StartProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (recordingChild)
            GTEST_SKIP();
        // The link leads back to this test executable, so starting "recorder" runs the initializer
        // of recordingChild in the child.
        ASSERT_EQ(::symlink(selfPath().c_str(), (dir / "recorder").c_str()), 0);
    }

    // Starts the recorder and answers the argv it saw.
    std::vector<std::string> argvOf(const std::string& program, const std::string& commandLine)
    {
        const std::string out = dir / "argv.out";
        // The record of an earlier call in the same test would otherwise satisfy waitForFile at
        // once and be taken for this one.
        std::remove(out.c_str());
        std::error_code rc;
        {
            // The variable is gone again when this block ends, so programs started later do not
            // inherit it.
            ScopedEnv record(recordVariable, out);
            rc = platform::startProgram(program, commandLine);
        }
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_EQ(rc, std::error_code()) << program;
        // The marker matches no expected argv, so the caller's comparison fails too and prints
        // what happened.
        if (rc || !waitForFile(out))
            return {"<no child record>"};
        return splitNul(testsupport::readFile(out));
    }

    // The order of these two matters: cwd is built from dir.path(), and it is destroyed first,
    // while the directory still exists.
    TempDir dir;
    ScopedCwd cwd{dir.path()};
};

TEST_F(StartProgram, ChildGetsTheSplitCommandLineAsArgv)
{
    // argv[0] comes from the line and not from the program's name: "recorder" is what starts, yet
    // the first case sees "client.exe".
    struct Case {
        const char* line;
        std::vector<std::string> argv;
    } cases[] = {
        {"client.exe  Patch.exe", {"client.exe", "Patch.exe"}},
        {"Patch  Quillet.exe -c patch.cfg", {"Patch", "Quillet.exe", "-c", "patch.cfg"}},
        {"x \"two words\" a\\\"b \"\" c\\d", {"x", "two words", "a\"b", "", "c\\d"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(argvOf("recorder", c.line), c.argv) << c.line;
}

TEST_F(StartProgram, NameWithBackslashesIsRelativeToTheCurrentDirectory)
{
    ASSERT_EQ(::mkdir((dir / "bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(selfPath().c_str(), (dir / "bin/inner").c_str()), 0);
    EXPECT_EQ(argvOf("bin\\inner", "inner arg"), (std::vector<std::string>{"inner", "arg"}));
}

TEST_F(StartProgram, ScriptWithInterpreterLineStarts)
{
    // For a script the kernel puts the script's path in place of argv[0], so only "$@" is
    // compared. One line for each argument shows that "a b" arrived whole. The relative names land
    // in the temporary directory, which the child takes over as its current one.
    writeScript(dir / "client.sh", "printf '%s\\n' \"$@\" > args.part\nmv args.part args.out\n");
    ASSERT_EQ(platform::startProgram("client.sh", "client.sh  Patch.exe \"a b\""), std::error_code());
    ASSERT_TRUE(waitForFile(dir / "args.out"));
    EXPECT_EQ(testsupport::readFile(dir / "args.out"), "Patch.exe\na b\n");
}

TEST_F(StartProgram, DoesNotWaitForTheChild)
{
    // The script ends when "go" appears, or by itself after 400 rounds of 25 ms, so a failed test
    // leaves no process running for long.
    writeScript(dir / "waiter", "i=0\n"
                                "while [ ! -e go ] && [ $i -lt 400 ]; do sleep 0.025; i=$((i+1)); done\n"
                                "echo done > out.part\nmv out.part out\n");
    ASSERT_EQ(platform::startProgram("waiter", "waiter"), std::error_code());
    // Had startProgram waited, the script would have used up its rounds and written "out" before
    // this line.
    EXPECT_FALSE(testsupport::exists(dir / "out"));
    writeFile(dir / "go", "");
    EXPECT_TRUE(waitForFile(dir / "out"));
}

TEST_F(StartProgram, FailuresAnswerTheSystemsError)
{
    writeFile(dir / "notexec", "#!/bin/sh\nexit 0\n");
    // The mode is set explicitly so that the result does not depend on how writeFile creates the
    // file. With no execute bit at all, even root may not start it.
    ASSERT_EQ(::chmod((dir / "notexec").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir((dir / "adir").c_str(), 0755), 0);
    struct Case {
        const char* program;
        std::errc expected;
    } cases[] = {
        {"missing.exe", std::errc::no_such_file_or_directory},
        {"nodir\\missing.exe", std::errc::no_such_file_or_directory},
        {"notexec", std::errc::permission_denied},
        {"adir", std::errc::permission_denied},
    };
    for (const Case& c : cases) {
        std::error_code answer = platform::startProgram(c.program, std::string(c.program) + " x");
        // Comparing with std::errc goes through the category's mapping to portable conditions. The
        // next check makes sure that the code itself is the system's own number.
        EXPECT_EQ(answer, c.expected) << c.program;
        EXPECT_EQ(answer.category(), std::system_category()) << c.program;
    }
}

TEST_F(StartProgram, NeverSearchesThePath)
{
    ASSERT_EQ(::mkdir((dir / "onpath").c_str(), 0755), 0);
    writeScript(dir / "onpath/tool", "echo ran > \"$1\"\n");
    // "tool" lies only in the directory PATH names, not in the current one, so any search of PATH
    // would find it and create "ran".
    ScopedEnv path("PATH", dir / "onpath");
    EXPECT_EQ(platform::startProgram("tool", "tool " + (dir / "ran")), std::errc::no_such_file_or_directory);
    EXPECT_EQ(platform::startProgram("sh", "sh -c true"), std::errc::no_such_file_or_directory);
    // Give a wrongly started child time to show itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(testsupport::exists(dir / "ran"));
}

TEST_F(StartProgram, ChildStartsWithDefaultSignalHandling)
{
    // SIGPIPE: the console programs ignore it, their client must not inherit that.
    writeScript(dir / "sigs", "grep '^SigIgn:' /proc/$$/status > sigs.part\nmv sigs.part sigs.out\n");
    // An ignored signal stays ignored across exec, whereas a handler is reset. Ignoring both here
    // means the child shows them as ignored unless startProgram resets them. SIGUSR1 is there to
    // show that SIGPIPE is not the only one treated.
    struct sigaction ignore = {}, previousUsr1 = {}, previousPipe = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGUSR1, &ignore, &previousUsr1);
    ::sigaction(SIGPIPE, &ignore, &previousPipe);
    std::error_code rc = platform::startProgram("sigs", "sigs");
    ::sigaction(SIGUSR1, &previousUsr1, nullptr);
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    // Checked only now, after both dispositions are back: an earlier ASSERT would leave this
    // process ignoring the signals in later tests.
    ASSERT_EQ(rc, std::error_code());
    ASSERT_TRUE(waitForFile(dir / "sigs.out"));
    std::string line = testsupport::readFile(dir / "sigs.out");
    // The text after the colon is a hexadecimal mask, and stoull skips the blank in front of it.
    // Signal n is bit n - 1: SIGPIPE, 13 on Linux, is 0x1000.
    unsigned long long ignored = std::stoull(line.substr(line.find(':') + 1), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGUSR1 - 1)), 0u) << line;
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << line;
}
