// What Quillet's welcome window shows for each listener call.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quillet/WelcomeDialog.h"
#include "quillet/resources.h"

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
