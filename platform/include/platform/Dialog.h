// A non-modal top-level dialog built from a template. Control operations are
// safe from any thread, keep their order and never wait for a repaint.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/DialogTemplate.h"

namespace platform::ui {

class DialogBackend;

// What a control shows at the moment, read back for tests and diagnostics.
struct ControlView {
    bool found = false;  // the window has a control with this id
    std::string text;    // static text, button label, or the caption a progress bar shows
    double fraction = 0; // progress bar: filled part, 0 .. 1
    // Pixels relative to the window's client area; 0 where there is no screen.
    int x = 0, y = 0, width = 0, height = 0;
};

class Dialog {
public:
    Dialog();
    virtual ~Dialog(); // destroys the on-screen window
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Creates the on-screen window (not shown yet) from the template.
    bool create(const DialogTemplate& dialogTemplate);
    void setIcon(const IconResource& icon);
    void setTitle(const std::string& title);
    // Shows the window in its normal state and paints it at once; it becomes the main window.
    // In the console, showing prints the title, then the texts changed since create().
    void show();

    void setControlText(int id, const std::string& text);
    void setProgressRange(int id, int32_t lower, int32_t upper);
    void setProgressPosition(int id, int32_t position);
    // Safe from any thread. In the console, a line of its own after the texts
    // printed before it; a window shows nothing of it.
    void printLine(const std::string& text);

    // Safe from any thread. On a display it reads the widgets on the main thread,
    // so a change made a moment ago may not be painted yet.
    ControlView viewControl(int id) const;

    // The dialog's cancel command (Cancel button, Escape, close box, Ctrl-C in
    // the console); called on the main thread. Default: nothing.
    virtual void onCancel() {}

    // What the window says beside its bars, asked for on the main thread at
    // each repaint and about twice a second while the window is up, so a text
    // can change (a stall, the time left) without a new value. Called only
    // while the window exists; must not wait for the worker.
    // A bar's own caption (a window shows it in the bar or as its tooltip);
    // empty: none.
    virtual std::string progressCaption(int barId) const
    {
        (void)barId;
        return {};
    }
    // The terminal's progress line in place of the bare bars, at most width
    // characters (the terminal's, less one); nullopt: the bars; empty: no line for now.
    virtual std::optional<std::string> progressSummary(size_t width) const
    {
        (void)width;
        return std::nullopt;
    }

private:
    std::unique_ptr<DialogBackend> backend;
};

} // namespace platform::ui
