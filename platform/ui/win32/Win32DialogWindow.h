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

#include <string>
#include <vector>

#include "platform/ui/DialogWindow.h"

namespace platform::ui {

class Win32Backend;

class Win32DialogWindow : public DialogWindow {
public:
    Win32DialogWindow(Win32Backend& backend, Dialog& owner, const DialogTemplate& dialogTemplate);
    ~Win32DialogWindow() override;

    // The icon resource of that id, in the big and the small size.
    void setIcon(const IconResource& icon) override;
    void setTitle(const std::string& title) override;
    // Becomes the backend's main dialog, shown and painted at once; the
    // captions' timer starts.
    void show() override;
    // What the program set (a bar's text: its tooltip) and where the control
    // lies in the client area.
    ControlView viewControl(int id) const override;

    HWND window() const { return handle; }
    // The last values on screen, before the window goes.
    void paintNow();

private:
    static INT_PTR CALLBACK dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool announce() override; // mutex held: posts the update message
    void apply();
    void updateTooltips();
    TOOLINFOA barTool(int id) const;

    Win32Backend& backend;
    HWND handle = nullptr;
    HWND tooltip = nullptr;
    std::vector<HICON> icons;
};

} // namespace platform::ui
