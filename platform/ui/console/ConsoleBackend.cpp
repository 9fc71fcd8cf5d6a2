#include "ConsoleBackend.h"

#include <algorithm>
#include <cstdio>

#include "ConsoleDialog.h"
#include "platform/MessageBox.h"
#include "platform/Terminal.h"

namespace platform::ui {
namespace {

constexpr auto redrawInterval = std::chrono::milliseconds(100);
// Without new values the line is still redrawn this often, so that what it says
// about time (a stall, the time left) stays true.
constexpr auto refreshInterval = std::chrono::milliseconds(500);

// A line that cannot be written (nobody reads standard output any longer) is
// lost, and the run goes on: the window's lines are a view, not a result.
void writeOut(const std::string& text)
{
    std::fwrite(text.data(), 1, text.size(), stdout);
}

} // namespace

std::unique_ptr<UiBackend> makeConsoleBackend()
{
    return std::make_unique<ConsoleBackend>();
}

ConsoleBackend::ConsoleBackend() : terminal(platform::isTerminal(stdout))
{
    platform::setMessageBoxBackend([this](const std::string& text) { showMessageBox(text); });
}

ConsoleBackend::~ConsoleBackend()
{
    platform::setMessageBoxBackend(nullptr);
}

std::unique_ptr<DialogBackend> ConsoleBackend::createDialog(Dialog& owner,
                                                            const DialogTemplate& dialogTemplate)
{
    return std::make_unique<ConsoleDialog>(*this, owner, dialogTemplate);
}

void ConsoleBackend::wakeLoop()
{
    console.wake();
}

void ConsoleBackend::queueLine(const std::string& line)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        lines.push_back(line);
        if (!wakePending) {
            wakePending = true;
            wake = true;
        }
    }
    if (wake)
        wakeLoop();
}

void ConsoleBackend::progressChanged()
{
    // Off a terminal progress is never printed; on one the loop redraws it on its own clock.
    if (terminal && !progressDirty.exchange(true))
        wakeLoop();
}

void ConsoleBackend::dialogShown(ConsoleDialog* dialog)
{
    mainDialog = dialog;
    progressChanged();
}

void ConsoleBackend::dialogGone(ConsoleDialog* dialog)
{
    drain();
    if (mainDialog == dialog) {
        std::lock_guard<std::mutex> lock(outputMutex);
        clearProgressLine();
        std::fflush(stdout);
        mainDialog = nullptr;
    }
}

void ConsoleBackend::drain()
{
    std::lock_guard<std::mutex> output(outputMutex);
    std::deque<std::string> pending;
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        pending.swap(lines);
        wakePending = false;
    }
    if (pending.empty())
        return;
    if (progressWidth > 0) {
        clearProgressLine();
        progressDirty = true;
    }
    for (const std::string& line : pending) {
        writeOut(line);
        writeOut("\n");
    }
    std::fflush(stdout);
}

void ConsoleBackend::clearProgressLine()
{
    shownLine.clear();
    if (progressWidth == 0)
        return;
    // Three writes to the buffer: GCC 12 warns falsely (-Wrestrict) on "\r" + a temporary string.
    writeOut("\r");
    writeOut(std::string(progressWidth, ' '));
    writeOut("\r");
    progressWidth = 0;
}

void ConsoleBackend::redrawProgress(bool last)
{
    if (!terminal || !mainDialog || boxOpen)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - lastRedraw < redrawInterval)
        return;
    const bool dirty = progressDirty.exchange(false);
    if (!dirty && !last && now - lastRedraw < refreshInterval)
        return;
    // The dialog's own line, when it has one, says more than the bars.
    // One column less than the terminal has: a full line would wrap at once
    // on some terminals, and the redraw in place would then go to a new line.
    const int columns = platform::terminalColumns(stdout);
    const size_t width = columns > 20 ? static_cast<size_t>(columns - 1) : 79;
    const std::optional<std::string> summary = mainDialog->owner().progressSummary(width);
    std::string line = summary ? *summary : mainDialog->progressLine();
    if (line.size() > width)
        line.resize(width);
    std::lock_guard<std::mutex> output(outputMutex);
    lastRedraw = now;
    if (line.empty() || (line == shownLine && progressWidth > 0))
        return;
    std::string text = "\r" + line;
    if (line.size() < progressWidth)
        text += std::string(progressWidth - line.size(), ' ');
    writeOut(text);
    std::fflush(stdout);
    progressWidth = std::max(progressWidth, line.size());
    shownLine = line;
}

int ConsoleBackend::runLoop()
{
    console.catchInterrupt();

    int code = 0;
    for (;;) {
        drain();
        if (console.takeInterrupt()) {
            if (mainDialog)
                mainDialog->owner().onCancel();
            continue;
        }
        if (takeQuit(code))
            break;
        redrawProgress();

        int timeoutMs = -1;
        if (terminal && progressDirty && (boxOpen || !mainDialog)) {
            timeoutMs = 100;
        } else if (terminal && mainDialog && !boxOpen) {
            const auto due = lastRedraw + (progressDirty ? redrawInterval : refreshInterval) -
                             std::chrono::steady_clock::now();
            timeoutMs = static_cast<int>(std::max<long long>(
                1, std::chrono::duration_cast<std::chrono::milliseconds>(due).count() + 1));
        }
        console.wait(timeoutMs);
    }
    drain();
    // The last values reach the screen before the window goes: a run that
    // ended full shows 100%, not the figure of a tenth of a second before.
    redrawProgress(true);

    console.releaseInterrupt();
    return code;
}

void ConsoleBackend::flush()
{
    drain();
    std::lock_guard<std::mutex> output(outputMutex);
    if (progressWidth > 0) {
        // Leave the last progress on screen and the cursor on a fresh line.
        writeOut("\n");
        progressWidth = 0;
    }
    std::fflush(stdout);
}

void ConsoleBackend::showMessageBox(const std::string& text)
{
    boxOpen = true;
    drain();
    {
        std::lock_guard<std::mutex> output(outputMutex);
        clearProgressLine();
        std::fflush(stdout);
    }
    platform::consoleMessageBox(text);
    boxOpen = false;
    progressChanged();
}

} // namespace platform::ui
