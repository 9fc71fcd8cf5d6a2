// What Quillet's welcome window shows for each listener call.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <vector>

#include "quillet/WelcomeDialog.h"
#include "quillet/resources.h"
#include "tests/support/TemplateCheck.h"

namespace {

using namespace quilletResources;

// Each test gets a dialog of its own, already created from the real template. The fatal check in
// SetUp keeps a test body from running on a dialog that failed to open.
class WelcomeDialogTest : public ::testing::Test {
protected:
    // Set once before the first dialog exists; the last argument replaces a value the environment
    // already has.
    static void SetUpTestSuite() { setenv("QUILLET_CONSOLE", "1", 1); }
    void SetUp() override { ASSERT_TRUE(dialog.create(welcomeDialogTemplate())); }

    WelcomeDialog dialog;
};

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
    const platform::ui::DialogTemplate& t = welcomeDialogTemplate();
    EXPECT_EQ(t.id, 101);
    EXPECT_EQ(t.caption, "Vivuzore Vaziz");
    EXPECT_EQ(t.width, 187);
    EXPECT_EQ(t.height, 23);
    EXPECT_EQ(t.fontName, "MS Sans Serif");
    EXPECT_EQ(t.pointSize, 8);
    EXPECT_FALSE(t.minimizeBox);
    testsupport::expectControls(t,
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

} // namespace

// The one bar's caption (a tooltip in a window) and the console's line, which
// also names the file the window does not show.
TEST(WelcomeDialogTextTest, BarSaysRateAndTimeLeftAndConsoleLineNamesTheFile)
{
    // This test does not use the fixture, so it sets the variable itself.
    setenv("QUILLET_CONSOLE", "1", 1);
    auto at = std::chrono::steady_clock::time_point(std::chrono::hours(1));
    // The clock is captured by reference, so adding to "at" moves the dialog's time without
    // sleeping. "at" is declared first and so outlives the dialog.
    WelcomeDialog dialog([&] { return at; });
    ASSERT_TRUE(dialog.create(welcomeDialogTemplate()));
    dialog.setTotal(3000);
    dialog.startFile("Patch", 3000);
    at += std::chrono::seconds(1);
    dialog.addProgress(1000);
    // 1000 of 3000 bytes in one second is 33% at 1000 B/s, and the 2000 left take 2 s.
    EXPECT_EQ(dialog.viewControl(progressBar).text, "33%  1000 B/s  2 s left");
    // The sizes are in units of 1024 with one decimal: 1000 bytes show as 1.0 and 3000 as 2.9 KiB.
    EXPECT_EQ(dialog.progressSummary(79),
              std::optional<std::string>("File Patch: 33%, 1.0 of 2.9 KiB  Total: 33%, 1000 B/s, 2 s left"));
    EXPECT_EQ(dialog.viewControl(statusLine).text, "Welcome...");
}
