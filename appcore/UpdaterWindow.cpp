/*
 * Turns the engine's progress calls into control texts, bar positions and meter figures. Sizes and
 * byte counts reach the meter before the bars, so a repaint set off by a bar reads current
 * numbers. Captions and the console line are worked out from the meter on request, and finishing
 * or cancelling only posts a quit code.
 */
#include "appcore/UpdaterWindow.h"

#include <utility>

#include "appcore/ExitStatus.h"
#include "appcore/ShortName.h"
#include "platform/Application.h"

// Layout holds its template and icon by reference, so both must still exist when showWindow runs.
UpdaterWindow::UpdaterWindow(Layout layout, TransferMeter::Clock clock)
    : layout(std::move(layout)), meter(std::move(clock))
{
}

bool UpdaterWindow::showWindow(const std::string& title)
{
    if (!create(layout.dialogTemplate))
        return false;
    setIcon(layout.icon);
    if (layout.firstStatus)
        setStatus(*layout.firstStatus);
    setTitle(title);
    show();
    return true;
}

void UpdaterWindow::onFinish()
{
    // UpdaterApp::exitInstance weighs this code together with the engine's outcome, so it does not
    // settle the exit status alone.
    platform::ui::Application::postQuit(exitStatus::succeeded);
}

void UpdaterWindow::setTotal(int32_t totalBytes)
{
    meter.setTotal(totalBytes);
    setProgressRange(layout.totalBar, 0, totalBytes);
}

void UpdaterWindow::startFile(std::string name, int32_t size)
{
    ProgressListener::startFile(name, size);
    meter.startFile(name, size);
    // The bar's position follows with the file's first block.
    if (layout.fileBar)
        setProgressRange(*layout.fileBar, 0, size);
    if (layout.fileLine)
        setControlText(*layout.fileLine, layout.fileLinePrefix + shortenedName(name));
}

void UpdaterWindow::addProgress(int32_t bytes)
{
    // Must come first: the inherited counters read below would otherwise lag one block behind.
    ProgressListener::addProgress(bytes);
    meter.setProgress(fileBytesDone, bytesDone);
    if (layout.fileBar)
        setProgressPosition(*layout.fileBar, fileBytesDone);
    setProgressPosition(layout.totalBar, bytesDone);
}

void UpdaterWindow::setStatus(std::string text)
{
    setControlText(layout.statusLine, layout.statusPrefix + text);
}

void UpdaterWindow::showSummary(std::string text)
{
    printLine(text);
}

void UpdaterWindow::onCancel()
{
    // The quit code tells the program's end to stop the engine's run.
    platform::ui::Application::postQuit(exitStatus::cancelled);
}

std::string UpdaterWindow::progressCaption(int barId) const
{
    if (layout.fileBar && barId == *layout.fileBar)
        return meter.fileText();
    if (barId == layout.totalBar)
        return meter.totalText();
    return {};
}

std::optional<std::string> UpdaterWindow::progressSummary(size_t width) const
{
    return meter.consoleLine(width);
}
