// A dialog as a Win32 modeless dialog box without owner, created from the
// program's dialog resource of the template's id (resources.rc: the same
// controls, dialog units, styles and font as the portable template). The
// worker's changes are stored at once and applied by the main thread on one
// posted message: several changes before it runs cost one repaint, and the
// worker never waits for the window. Each bar's caption is its tooltip, asked
// for at each repaint and twice a second.
#pragma once

#include <windows.h>
#include <commctrl.h>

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
    // The last values on screen, before the window goes.
    void paintNow();

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void post();                 // mutex held
    void markPending(int barId); // mutex held
    void apply();
    void refreshCaptions();
    TOOLINFOA barTool(int id) const;

    Win32Backend& backend;
    Dialog& owner;
    HWND handle = nullptr;
    HWND tooltip = nullptr;
    std::vector<HICON> icons;
    std::map<int, ControlTemplate::Kind> kinds;
    std::vector<int> barIds;

    mutable std::mutex mutex;
    std::map<int, std::string> texts;     // what each text control shows (or will, once applied)
    std::map<int, ProgressBarState> bars; // likewise for the bars
    std::map<int, std::string> captions;  // what each bar's tooltip says
    std::map<int, std::string> pendingTexts;
    std::vector<int> pendingBars;
    bool posted = false;
};

} // namespace platform::ui
