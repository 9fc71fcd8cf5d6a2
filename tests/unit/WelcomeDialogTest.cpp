// What Quillet's welcome window shows for each listener call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <vector>

#include "quillet/WelcomeDialog.h"
#include "quillet/resources.h"
#include "tests/support/TemplateCheck.h"

namespace {

using namespace quilletResources;

class WelcomeDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setenv("QUILLET_CONSOLE", "1", 1); }
    void SetUp() override { ASSERT_TRUE(dialog.create(welcomeDialogTemplate())); }

    WelcomeDialog dialog;
};

TEST_F(WelcomeDialogTest, StatusIsShownWithoutPrefix)
{
    EXPECT_EQ(dialog.viewControl(statusLine).text, "Welcome...");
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
