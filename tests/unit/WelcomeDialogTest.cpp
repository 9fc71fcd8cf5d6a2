// What Quillet's welcome window shows for each listener call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "quillet/WelcomeDialog.h"
#include "quillet/resources.h"
#include "tests/support/ConsoleWindowTest.h"
#include "tests/support/TemplateCheck.h"

namespace {

using namespace quilletResources;

class WelcomeDialogTest : public testsupport::ConsoleWindowTest<WelcomeDialog, welcomeDialogTemplate> {};

TEST_F(WelcomeDialogTest, StatusIsShownWithoutPrefix)
{
    EXPECT_EQ(dialog.viewControl(statusLine).text, "Welcome...");
    // The empty text comes last, after a longer one, so it has to clear the line.
    for (const char* status : {"Connecting...", "Checking for updates...", "Downloading...", ""}) {
        dialog.setStatus(status);
        EXPECT_EQ(dialog.viewControl(statusLine).text, status);
    }
    EXPECT_EQ(welcomeDialogTemplate().caption, "Vivuzore Vaziz");
    EXPECT_FALSE(welcomeDialogTemplate().minimizeBox);
}

// Every field of template 101: no Cancel button and no minimise box.
TEST(WelcomeDialogTemplateTest, MatchesTheResourceFieldByField)
{
    using Kind = platform::ui::ControlTemplate::Kind;
    testsupport::expectTemplate(welcomeDialogTemplate(),
                                {101, "Vivuzore Vaziz", 187, 23, "MS Sans Serif", 8, false},
                                {
                                    {Kind::progressBar, 1000, "", 1, 11, 183, 6, false, true, false},
                                    {Kind::staticText, 1001, "Welcome...", 2, 1, 173, 8, false, false, false},
                                });
    EXPECT_EQ(iconId, 102);
}

// The total is set once, before the first file. Starting the second file resets fileBytesDone but
// not bytesDone: 3 + 5 gives 8 of 8, while the file's own count ends at 5.
TEST_F(WelcomeDialogTest, OneBarFollowsTheWholeRun)
{
    dialog.setTotal(8);
    dialog.startFile("patcher\\a", 3);
    dialog.addProgress(3);
    EXPECT_DOUBLE_EQ(dialog.viewControl(progressBar).fraction, 3.0 / 8.0);
    dialog.startFile("patcher\\b", 5);
    // No file line: the status keeps what the engine last said.
    EXPECT_EQ(dialog.viewControl(statusLine).text, "Welcome...");
    dialog.addProgress(5);
    EXPECT_EQ(dialog.bytesDone, 8);
    EXPECT_EQ(dialog.fileBytesDone, 5);
    EXPECT_DOUBLE_EQ(dialog.viewControl(progressBar).fraction, 1.0);
}

// The one bar's caption (a tooltip in a window) and the console's line, which
// also names the file the window does not show.
class WelcomeDialogTextTest : public WelcomeDialogTest {};

TEST_F(WelcomeDialogTextTest, BarSaysRateAndTimeLeftAndConsoleLineNamesTheFile)
{
    dialog.setTotal(3000);
    dialog.startFile("Patch", 3000);
    at += std::chrono::seconds(1);
    dialog.addProgress(1000);
    EXPECT_EQ(dialog.viewControl(progressBar).text, "33%  1000 B/s  2 s left");
    EXPECT_EQ(dialog.progressSummary(79),
              std::optional<std::string>("File Patch: 33%, 1.0 of 2.9 KiB  Total: 33%, 1000 B/s, 2 s left"));
    EXPECT_EQ(dialog.viewControl(statusLine).text, "Welcome...");
}

} // namespace
