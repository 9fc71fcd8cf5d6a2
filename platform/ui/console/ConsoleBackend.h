// The terminal stand-in for windows: prints titles and static texts as lines on
// stdout, redraws one progress line in place on a terminal, and runs a message
// loop woken through the terminal's wake-up (also by Ctrl-C, the main dialog's
// cancel command).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "ConsoleTerminal.h"
#include "platform/ui/UiBackend.h"

namespace platform::ui {

class ConsoleDialog;

class ConsoleBackend : public UiBackend {
public:
    ConsoleBackend();
    ~ConsoleBackend() override;

    bool hasDisplay() const override { return false; }
    std::unique_ptr<DialogBackend> createDialog(Dialog& owner, const DialogTemplate& dialogTemplate) override;
    int runLoop() override;
    void flush() override;

    // From any thread: a line to print on stdout, in order.
    void queueLine(const std::string& line);
    // From any thread: a progress bar of a shown dialog changed.
    void progressChanged();
    // Main thread only.
    void dialogShown(ConsoleDialog* dialog);
    void dialogGone(ConsoleDialog* dialog);

    void showMessageBox(const std::string& text);

protected:
    void wakeLoop() override;

private:
    void drain();
    void clearProgressLine(); // outputMutex held
    // last: the loop is ending; draws the current values whatever the clock says.
    void redrawProgress(bool last = false);

    ConsoleTerminal console;
    const bool terminal;

    std::mutex queueMutex;
    std::deque<std::string> lines;
    bool wakePending = false;

    std::mutex outputMutex;
    size_t progressWidth = 0; // characters of the progress line now on screen
    std::string shownLine;    // the progress line now on screen
    std::chrono::steady_clock::time_point lastRedraw{};

    std::atomic<bool> progressDirty{false};
    std::atomic<bool> boxOpen{false};
    ConsoleDialog* mainDialog = nullptr;
};

} // namespace platform::ui
