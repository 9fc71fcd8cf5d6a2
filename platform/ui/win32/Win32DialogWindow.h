// A dialog as a Win32 modeless dialog box, created from the program's template
// (translated to an in-memory DLGTEMPLATEEX: the same dialog units, styles and
// font). The worker's changes are stored at once and applied by the main
// thread on one posted message: several changes before it runs cost one
// repaint, and the worker never waits for the window.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/DialogBackend.h"
#include "platform/ui/ProgressBarState.h"

namespace platform::ui {

class Win32Backend;

class Win32DialogWindow : public DialogBackend {
public:
    Win32DialogWindow(Win32Backend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~Win32DialogWindow() override;

    void setIcon(const IconResource& icon) override;
    void setTitle(const std::string& title) override;
    void show() override;
    void setControlText(int id, const std::string& text) override;
    void setProgressRange(int id, int32_t lower, int32_t upper) override;
    void setProgressPosition(int id, int32_t position) override;
    ControlView viewControl(int id) const override;

    HWND window() const { return handle; }

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void post(); // mutex held
    void apply();

    Win32Backend& backend;
    Dialog& owner;
    HWND handle = nullptr;
    std::vector<HICON> icons;
    std::map<int, ControlTemplate::Kind> kinds;

    mutable std::mutex mutex;
    std::map<int, std::string> texts;      // what each text control shows (or will, once applied)
    std::map<int, ProgressBarState> bars;  // likewise for the bars
    std::map<int, std::string> pendingTexts;
    std::vector<int> pendingBars;
    bool posted = false;
};

} // namespace platform::ui
