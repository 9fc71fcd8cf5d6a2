/*
 * Shows the engine's progress in the welcome window and turns its end into a quit code, succeeded
 * or cancelled. Byte counts go to the meter, which makes the caption and console texts, and to the
 * bar.
 */
#include "quillet/WelcomeDialog.h"

#include "appcore/ExitStatus.h"
#include "platform/Application.h"
#include "quillet/resources.h"

using namespace quilletResources;

bool WelcomeDialog::showWindow(const std::string& title)
{
    // The icon and title are set only on a dialog that was created.
    if (!create(welcomeDialogTemplate()))
        return false;
    setIcon(icon());
    setTitle(title);
    show();
    return true;
}

void WelcomeDialog::onFinish()
{
    platform::ui::Application::postQuit(exitStatus::succeeded);
}

void WelcomeDialog::setTotal(int32_t totalBytes)
{
    meter.setTotal(totalBytes);
    setProgressRange(progressBar, 0, totalBytes);
}

void WelcomeDialog::startFile(std::string name, int32_t size)
{
    ProgressListener::startFile(name, size);
    meter.startFile(name, size);
}

void WelcomeDialog::addProgress(int32_t bytes)
{
    // Comes first, as the meter and the bar are then given running totals, not this increment.
    ProgressListener::addProgress(bytes);
    meter.setProgress(fileBytesDone, bytesDone);
    setProgressPosition(progressBar, bytesDone);
}

void WelcomeDialog::setStatus(std::string text)
{
    setControlText(statusLine, text);
}

void WelcomeDialog::onCancel()
{
    // The quit code tells the program's end to stop the engine's run.
    platform::ui::Application::postQuit(exitStatus::cancelled);
}

std::string WelcomeDialog::progressCaption(int barId) const
{
    // Only the one bar has a caption; other ids get an empty text.
    return barId == progressBar ? meter.totalText() : std::string();
}

std::optional<std::string> WelcomeDialog::progressSummary(size_t width) const
{
    return meter.consoleLine(width);
}
