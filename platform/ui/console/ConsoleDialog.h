// A dialog in the terminal: keeps each control's state and turns shown changes
// of static texts into lines for the ConsoleBackend to print.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/DialogBackend.h"
#include "platform/ui/ProgressBarState.h"

namespace platform::ui {

class ConsoleBackend;

class ConsoleDialog : public DialogBackend {
public:
    ConsoleDialog(ConsoleBackend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~ConsoleDialog() override;

    void setIcon(const IconResource& icon) override;
    void setTitle(const std::string& title) override;
    void show() override;
    void setControlText(int id, const std::string& text) override;
    void setProgressRange(int id, int32_t lower, int32_t upper) override;
    void setProgressPosition(int id, int32_t position) override;
    ControlView viewControl(int id) const override;

    // The bars as one line, top to bottom; empty when there are none.
    std::string progressLine() const;
    Dialog& owner() { return ownerDialog; }

private:
    struct Control {
        ControlTemplate::Kind kind;
        int id;
        int y;
        std::string text;
        std::optional<std::string> lastQueued;
        ProgressBarState progress;
    };
    Control* find(int id);
    const Control* find(int id) const;
    void queueText(Control& control); // mutex held, dialog shown

    ConsoleBackend& backend;
    Dialog& ownerDialog;
    mutable std::mutex mutex;
    std::vector<Control> controls;
    std::string title;
    std::optional<std::string> lastQueuedTitle;
    bool shown = false;
    std::vector<int> changedBeforeShow; // ids, in order of change
};

} // namespace platform::ui
