// Error reports as a report collector receives them, byte for byte, and
// reports that cannot be delivered.
#include "patchcore/ErrorReport.h"

#include "tests/support/TestSupport.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <cstdio>

using namespace testsupport;

namespace {

// The report address and the application's name and version are globals that the reporting
// functions read at the time of the call. Tests set them first, send, and compare the request
// paths that a local server recorded. Expected texts are built with describeSystem() and
// escapeText(), so they fit the machine the test runs on.
class ErrorReportTest : public ::testing::Test {
protected:
    ErrorReportTest()
    {
        // A proxy from the caller's environment could take the requests away from the local
        // collector.
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"})
            unsetenv(name);
        // Keeps the display out of the system description; the last test sets the variable for
        // itself.
        unsetenv("DISPLAY");
    }
    // The address outlives the test, so it is cleared to keep later code in the process from
    // sending to a collector that is gone.
    ~ErrorReportTest() override { reportAddress.clear(); }
};

TEST_F(ErrorReportTest, CollectorReceivesEscapedLocationAndDescription)
{
    ScriptedHttpServer collector;
    collector.start();
    applicationName = "Quillet";
    applicationVersion = "ZOQ_VERSION_1_1_2";
    // The first "%s" takes the location and the second the description. "%%" becomes one percent
    // sign, so "v=1%%25" is requested as "v=1%25".
    reportAddress = "http://" + collector.server() + "/bug.php?where=%s&what=%s&v=1%%25";

    platform::CInternetException internet(12029, "Failed to connect to 10.0.0.1: refused; retry?");
    platform::CFileException file(std::make_error_code(std::errc::permission_denied), "data\\client.exe");
    struct Case {
        std::function<void()> send;
        std::string location;
        std::string description; // after the system description and ";"
    };
    // A module name goes before the location with a colon and a space, and an empty one adds
    // nothing. Exception descriptions end in a comma and a space when the second argument is
    // empty.
    const Case cases[] = {
        {[&] { reportInternetError("Patcher::getFile()", "", internet, "Patcher"); },
         "Patcher: Patcher::getFile()",
         "CInternetException(12029): Failed to connect to 10.0.0.1: refused; retry?, "},
        {[&] { reportException("main()", "", file, "patchcore\\src\\Patcher"); },
         "patchcore\\src\\Patcher: main()", "CException: " + file.errorText() + ", "},
        // reportException writes the plain form even for an internet exception.
        {[&] { reportException("main()", "", internet, ""); }, "main()",
         "CException: Failed to connect to 10.0.0.1: refused; retry?, "},
        {[&] {
             reportMessage("_spawnl()", "Could not start client.exe: No such file",
                           "patchcore\\src\\Patcher");
         },
         "patchcore\\src\\Patcher: _spawnl()", "Could not start client.exe: No such file"},
        {[&] { reportMessage("main()", "Unexpected exception", ""); }, "main()", "Unexpected exception"},
    };
    std::vector<std::string> expected;
    // The expected text is built right after each send, while the globals and the environment are
    // the same as for the report.
    for (const auto& c : cases) {
        c.send();
        expected.push_back("/bug.php?where=" + escapeText(c.location) +
                           "&what=" + escapeText(describeSystem() + ";" + c.description) + "&v=1%25");
    }
    ASSERT_TRUE(collector.waitForRequests(expected.size(), 5));
    EXPECT_EQ(collector.requests(), expected);

    // One spelled out in full, so that the escaping itself is pinned down.
    EXPECT_EQ(expected.back(), "/bug.php?where=main%28%29&what=Quillet%3bZOQ%5fVERSION%5f1%5f1%5f2%3b" +
                                   escapeText(describeSystem().substr(26)) +
                                   "%3bUnexpected+exception&v=1%25");
    EXPECT_EQ(escapeText(describeSystem()).rfind("Quillet%3bZOQ%5fVERSION%5f1%5f1%5f2%3bUknown+OS%2c+", 0),
              0u);
}

TEST_F(ErrorReportTest, TemplatesWithOtherConversionsAreSentAsTheyStand)
{
    ScriptedHttpServer collector;
    collector.start();
    // Only the first two "%s" are filled. The "%d" between them, the third "%s" and the "%n" must
    // reach the server unchanged.
    reportAddress = "http://" + collector.server() + "/r/%s/%d/%s/%s/%n";
    reportMessage("f()", "m", "");
    ASSERT_TRUE(collector.waitForRequests(1, 5));
    std::vector<std::string> got = collector.requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "/r/f%28%29/%d/" + escapeText(describeSystem() + ";m") + "/%s/%n");
}

TEST_F(ErrorReportTest, UndeliverableReportsReturnQuietlyAndSoon)
{
    ScriptedHttpServer silent;
    ScriptedHttpServer::Route stall;
    // Far longer than the 12 seconds allowed below, so the sender has to give up by itself.
    stall.stallSeconds = 60;
    silent.route("/x", stall);
    silent.start();
    // In order: no address, no URL, a port without a listener, a name that can't resolve, another
    // scheme, and a server that accepts but doesn't answer in time.
    const std::string addresses[] = {
        "",
        "not a url %s %s",
        "http://127.0.0.1:" + std::to_string(unusedPort()) + "/%s/%s",
        "http://nothing.invalid/%s/%s",
        "file:///etc/passwd?%s%s",
        "http://" + silent.server() + "/x",
    };
    for (const auto& address : addresses) {
        reportAddress = address;
        auto before = std::chrono::steady_clock::now();
        EXPECT_NO_THROW(
            reportInternetError("main()", "", platform::CInternetException(12002, "t"), "Patcher"));
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(12)) << address;
    }
}

TEST_F(ErrorReportTest, DisplayPieceFromARunningXServer)
{
    XvfbServer xvfb("1024x768x24");
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    std::string description = describeSystem();
    // Done before the assertions, so that an early return doesn't leave the variable set.
    unsetenv("DISPLAY");
    std::string display = description.substr(description.rfind(';') + 1);
    // The piece reads like "name 1024x768x24 (60Hz)". The last space stands before the bracket and
    // the one before it ends the name, which may itself contain spaces.
    size_t space = display.rfind(' ', display.rfind(' ') - 1);
    ASSERT_NE(space, std::string::npos) << description;
    std::string name = display.substr(0, space);
    EXPECT_FALSE(name.empty());
    EXPECT_LE(name.size(), 32u);
    int width = 0, height = 0, depth = 0, hz = -1, end = 0;
    // "%n" stores how many characters were read but isn't counted in the result, so a full match
    // gives 4. The next check uses that count to rule out trailing text.
    ASSERT_EQ(std::sscanf(display.c_str() + space, " %dx%dx%d (%dHz)%n", &width, &height, &depth, &hz, &end),
              4)
        << description;
    EXPECT_EQ(display.size(), space + static_cast<size_t>(end)) << description;
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 768);
    EXPECT_EQ(depth, 24);
    EXPECT_GE(hz, 0);
}

} // namespace
