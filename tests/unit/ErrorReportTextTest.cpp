// The texts of error reports: escaping, location, description, the
// operating-system piece and the filling of the address template.
#include "patchcore/ErrorReport.h"

#include "platform/Exceptions.h"
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>

namespace {

TEST(EscapeTextTest, Table)
{
    // The input is a std::string because one row holds a zero byte; it is built with an explicit
    // length of 3, as a plain literal would end at the "a".
    struct Case {
        std::string input;
        std::string output;
    };
    // Letters and digits stay, a space becomes "+", and the other bytes here become "%" with two
    // lower-case hex digits. A real "+" must therefore turn into %2b, or it would read back as a
    // space. Bytes from 0x80 up must give two digits even where char is signed: 0xE9 is %e9.
    const Case cases[] = {
        {"a b", "a+b"},
        {"x:y", "x%3ay"},
        {"100%", "100%25"},
        {"\r\n", "%0d%0a"},
        {"\xe9", "%e9"},
        {"", ""},
        {"AZaz09", "AZaz09"},
        {"-_.;~!*'()/?&=+", "%2d%5f%2e%3b%7e%21%2a%27%28%29%2f%3f%26%3d%2b"},
        {std::string("a\0b", 3), "a%00b"},
        {"\x7f\x80\xff", "%7f%80%ff"},
        {"Patcher: Patcher::getFile()", "Patcher%3a+Patcher%3a%3agetFile%28%29"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeText(c.input), c.output) << c.input;
}

TEST(FillAddressTest, Table)
{
    // The address is read once from left to right. The first %s takes the location, the second the
    // description, and a third stays as it is; %% becomes one "%", and other conversions are
    // copied untouched. In "a%%s%s" the %% is used up first, so the "s" after it is plain text and
    // the location goes into the last %s: "a%sL%s".
    struct Case {
        std::string address;
        std::string output;
    };
    // location "L%s", description "D%%": the parts themselves are never read as templates.
    const Case cases[] = {
        {"http://r.invalid/bug?where=%s&what=%s", "http://r.invalid/bug?where=L%s&what=D%%"},
        {"%s%s", "L%sD%%"},
        {"100%%-%s", "100%-L%s"},
        {"a%%s%s", "a%sL%s"},
        {"%s %s %s", "L%s D%% %s"},
        {"%d%n%x%s%p%s%s%%", "%d%n%xL%s%pD%%%s%"},
        {"trailing%", "trailing%"},
        {"no conversions", "no conversions"},
        {"", ""},
        {"%S%s", "%SL%s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillAddress(c.address, "L%s", "D%%"), c.output) << c.address;
}

TEST(ReportLocationTest, FileAndFunction)
{
    EXPECT_EQ(reportLocation("Patcher::getFile()", "Patcher"), "Patcher: Patcher::getFile()");
    EXPECT_EQ(reportLocation("main()", "patchcore\\src\\Patcher"), "patchcore\\src\\Patcher: main()");
    // Without a file the separator goes too, so the text does not begin with ": ".
    EXPECT_EQ(reportLocation("main()", ""), "main()");
}

TEST(OperatingSystemTest, Table)
{
    struct Case {
        int id, major, minor;
        const char* text;
    };
    // Under id 1 the minor number decides between the names: 4.0 is Windows 95 and 4.10 is Windows
    // 98. The ids 3 and -7 take the fallback form, which prints the id, sign included.
    const Case cases[] = {
        {0, 3, 10, "Windows 3.1"},
        {1, 4, 0, "Windows 95 (4.0)"},
        {1, 4, 10, "Windows 98 (4.10)"},
        {2, 5, 1, "Windows NT (5.1)"},
        {3, 6, 1, "Uknown OS, dwPlatformId = 3 (6.1)"},
        {-7, 0, 0, "Uknown OS, dwPlatformId = -7 (0.0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeOperatingSystem(c.id, c.major, c.minor), c.text);
}

TEST(DescribeSystemTest, DefaultsAndPiecesInOrder)
{
    // With no display named, the last piece is "failed" on every machine, whether or not it has a
    // screen.
    unsetenv("DISPLAY");
    std::string description = describeSystem();
    // %n stores how far the scan got and is not counted in the result, hence 3 and not 4. If the
    // text after the processor number differs, sscanf still returns 3 but end stays 0, and the
    // next check then compares the whole description and fails.
    int major = -1, minor = -1, cpu = -1, end = 0;
    ASSERT_EQ(
        std::sscanf(description.c_str(),
                    "application undefined;version undefined;Uknown OS, dwPlatformId = 3 (%d.%d);CPU (%d);%n",
                    &major, &minor, &cpu, &end),
        3)
        << description;
    EXPECT_EQ(description.substr(static_cast<size_t>(end)), "failed");
    EXPECT_GT(major, 0) << "the kernel's major number";
    EXPECT_GE(minor, 0);
    // sscanf is lenient about spaces and leading zeros, so the text is rebuilt from the numbers
    // and compared exactly.
    EXPECT_EQ(description, "application undefined;version undefined;Uknown OS, dwPlatformId = 3 (" +
                               std::to_string(major) + "." + std::to_string(minor) + ");CPU (" +
                               std::to_string(cpu) + ");failed");
#if defined(__x86_64__)
    EXPECT_EQ(cpu, 8664);
#endif
    // These are globals shared by the whole test program. They are put back below because
    // ReportValuesTest expects the defaults; the check between is an EXPECT, which does not return
    // early and skip that.
    applicationName = "Quillet";
    applicationVersion = "ZOQ_VERSION_1_1_2";
    EXPECT_EQ(describeSystem().rfind("Quillet;ZOQ_VERSION_1_1_2;Uknown OS", 0), 0u);
    applicationName = "application undefined";
    applicationVersion = "version undefined";
}

TEST(DescribeSystemTest, DisplayModeText)
{
    struct Case {
        // The initializers give the device name, width, height, colour depth and refresh rate. An
        // empty name still leaves the space after it.
        platform::DisplayMode mode;
        const char* text;
    };
    const Case cases[] = {
        {{"DP-1", 1920, 1080, 24, 60}, "DP-1 1920x1080x24 (60Hz)"},
        {{"", 640, 480, 8, 0}, " 640x480x8 (0Hz)"},
        {{std::string(32, 'n'), 1, 2, 3, 4}, "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn 1x2x3 (4Hz)"},
        // The device name has room for 32 characters: the rest is cut.
        {{std::string(32, 'a') + "BEYOND", 800, 600, 16, 75},
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 800x600x16 (75Hz)"},
        {{"x", -2147483647 - 1, 2147483647, -1, -1}, "x -2147483648x2147483647x-1 (-1Hz)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeDisplayMode(c.mode), c.text);
}

TEST(DescribeSystemTest, UnreachableDisplayFails)
{
    // A display that is named but cannot be opened must end the same way as no display at all. The
    // setting outlasts this test, since the environment belongs to the process.
    setenv("DISPLAY", ":65000", 1);
    std::string description = describeSystem();
    EXPECT_EQ(description.substr(description.size() - 7), ";failed");
}

class ReportDescriptionTest : public ::testing::Test {
protected:
    // Runs before each test of this fixture and clears a DISPLAY left by an earlier test, so
    // describeSystem does not try to reach it.
    ReportDescriptionTest() { unsetenv("DISPLAY"); }
};

TEST_F(ReportDescriptionTest, ExceptionTexts)
{
    platform::CInternetException internet(12029, "Failed to connect (host)");
    // The comma and space at the end belong to the format and stay even when the error text is
    // empty.
    EXPECT_EQ(internetExceptionText(internet), "CInternetException(12029): Failed to connect (host), ");
    EXPECT_EQ(internetExceptionText(platform::CInternetException(-5, "")), "CInternetException(-5): , ");
    // The error text is what a 256-byte buffer delivers.
    platform::CInternetException longText(12002, std::string(300, 'x'));
    // One of the 256 bytes holds the terminator, so 300 letters come back as 255.
    EXPECT_EQ(internetExceptionText(longText), "CInternetException(12002): " + std::string(255, 'x') + ", ");
    EXPECT_EQ(exceptionText(platform::CFileException(
                  std::make_error_code(std::errc::no_such_file_or_directory), std::string(300, 'y'))),
              "CException: " + std::string(255, 'y') + ", ");

    platform::CFileException file(std::make_error_code(std::errc::no_space_on_device), "tmpfile");
    // The wording after the name comes from the system, so it is taken from the exception itself;
    // the next check fixes only the start, the file name.
    EXPECT_EQ(exceptionText(file), "CException: " + file.errorText() + ", ");
    EXPECT_EQ(exceptionText(file).rfind("CException: tmpfile", 0), 0u);
    // The plain form is the plain form whatever the exception is.
    const platform::CException& general = internet;
    // general is the same object as internet seen through its base class; the plain form leaves
    // out the code 12029.
    EXPECT_EQ(exceptionText(general), "CException: Failed to connect (host), ");
}

TEST_F(ReportDescriptionTest, DescriptionIsSystemExceptionAndMessage)
{
    std::string system = describeSystem();
    platform::CInternetException e(12007, "T");
    // The pieces are joined with ";", and an empty one brings no separator of its own. Either the
    // exception text or the message may be missing.
    EXPECT_EQ(reportDescription(internetExceptionText(e), ""), system + ";CInternetException(12007): T, ");
    EXPECT_EQ(reportDescription("", "Unexpected exception"), system + ";Unexpected exception");
}

TEST(ReportValuesTest, DefaultsAndEmptyAddressSendsNothing)
{
    EXPECT_EQ(applicationName, "application undefined");
    EXPECT_EQ(applicationVersion, "version undefined");
    EXPECT_EQ(reportAddress, "");
    // Nothing to reach: returns at once and raises nothing.
    EXPECT_NO_THROW(reportMessage("main()", "Unexpected exception", "patchcore\\src\\Patcher"));
    EXPECT_NO_THROW(reportException("main()", "", platform::CInternetException(1, "x"), ""));
    EXPECT_NO_THROW(sendReport(""));
    // An address that is not empty but makes no sense must be swallowed as well: a failing report
    // may not raise a second error.
    EXPECT_NO_THROW(sendReport("::::"));
}

} // namespace
