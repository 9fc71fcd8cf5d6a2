/*
 * Passes each progress report to the meter and to the bars, so that a bar and its caption rest on
 * the same numbers. The meter makes the texts, which are asked for through progressCaption and
 * progressSummary. Finishing and cancelling both end the message loop and differ only in the quit
 * code.
 */
#include "patch/ProgressDialog.h"

#include "appcore/ExitStatus.h"
#include "appcore/ShortName.h"
#include "platform/Application.h"
#include "patch/resources.h"

using namespace patchResources;

bool ProgressDialog::showWindow(const std::string& title)
{
    // The calls below act on the created window, so a failure ends here.
    if (!create(progressDialogTemplate()))
        return false;
    setIcon(icon());
    setStatus("Initializing");
    setTitle(title);
    show();
    return true;
}

void ProgressDialog::onFinish()
{
    platform::ui::Application::postQuit(exitStatus::succeeded);
}

void ProgressDialog::setTotal(int32_t totalBytes)
{
    meter.setTotal(totalBytes);
    setProgressRange(totalProgressBar, 0, totalBytes);
}

void ProgressDialog::startFile(std::string name, int32_t size)
{
    ProgressListener::startFile(name, size);
    meter.startFile(name, size);
    // The bar's position follows with the file's first block.
    setProgressRange(fileProgressBar, 0, size);
    setControlText(currentFileLine, "Current File: " + shortenedName(name));
}

void ProgressDialog::addProgress(int32_t bytes)
{
    // Must come first: it brings fileBytesDone and bytesDone up to date, and the lines below read
    // them.
    ProgressListener::addProgress(bytes);
    meter.setProgress(fileBytesDone, bytesDone);
    setProgressPosition(fileProgressBar, fileBytesDone);
    setProgressPosition(totalProgressBar, bytesDone);
}

void ProgressDialog::setStatus(std::string text)
{
    setControlText(statusLine, "Status: " + text);
}

void ProgressDialog::onCancel()
{
    // The quit code tells the program's end to stop the engine's run.
    platform::ui::Application::postQuit(exitStatus::cancelled);
}

std::string ProgressDialog::progressCaption(int barId) const
{
    if (barId == fileProgressBar)
        return meter.fileText();
    if (barId == totalProgressBar)
        return meter.totalText();
    return {};
}

std::optional<std::string> ProgressDialog::progressSummary(size_t width) const
{
    return meter.consoleLine(width);
}
