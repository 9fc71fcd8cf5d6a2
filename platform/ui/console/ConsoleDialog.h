// A dialog in the terminal: prints the title and each shown change of a static
// text as a line for the ConsoleBackend, and draws the bars as one line.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogWindow.h"

namespace platform::ui {

class ConsoleBackend;

class ConsoleDialog : public DialogWindow {
public:
    ConsoleDialog(ConsoleBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~ConsoleDialog() override;

    // A terminal has no icon.
    void setIcon(const IconResource& icon) override;
    // A new title is printed once the dialog is shown.
    void setTitle(const std::string& title) override;
    // Prints the title, then the static texts changed since the dialog was made.
    void show() override;
    // Queued after the texts changed before it (printed at show, before that).
    void printLine(const std::string& text) override;
    // A bar's text is its caption as the program's window says it now.
    ControlView viewControl(int id) const override;

    // The bars as one line, top to bottom; empty when there are none.
    std::string progressLine() const;

private:
    bool announce() override;
    void queueTexts(const Changes& changes); // mutex held, dialog shown

    ConsoleBackend& backend;
    std::string title;
    std::optional<std::string> lastQueuedTitle;
    std::map<int, std::string> lastQueued;    // per static text, what was printed last
    std::vector<std::string> linesBeforeShow; // printLine before show
    bool shown = false;
};

} // namespace platform::ui
