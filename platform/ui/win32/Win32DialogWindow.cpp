#include "Win32DialogWindow.h"

#include <commctrl.h>

#include <chrono>

#include "Win32Backend.h"
#include "platform/Dialog.h"

namespace platform::ui {
namespace {

// Posted to the dialog when the worker left changes for it.
constexpr UINT updateMessage = WM_APP + 2;

// Asks the program's window for its bars' captions while nothing else changes.
constexpr UINT_PTR captionTimer = 1;
constexpr UINT captionInterval = 500; // ms

} // namespace

Win32DialogWindow::Win32DialogWindow(Win32Backend& backend, Dialog& owner,
                                     const DialogTemplate& dialogTemplate)
    : DialogWindow(owner, dialogTemplate), backend(backend)
{
    // The program's own dialog resource with the template's id: the same
    // window the portable template describes (a test keeps the two alike).
    HINSTANCE module = GetModuleHandleA(nullptr);
    handle = CreateDialogParamA(module, MAKEINTRESOURCEA(dialogTemplate.id), nullptr, dialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!handle)
        return;
    // A bar holds 32-bit ranges; the template's bars start at 0 .. 100 as Windows' do.
    const ProgressBarState fresh;
    for (const Control& c : allControls()) {
        if (c.kind == ControlTemplate::Kind::progressBar)
            SendDlgItemMessageA(handle, c.id, PBM_SETRANGE32, static_cast<WPARAM>(fresh.lower), fresh.upper);
    }
    // Each bar's caption is its tooltip; owned by the dialog, it goes with it.
    tooltip = CreateWindowExA(WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr,
                              WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, handle, nullptr, module, nullptr);
    for (const Control& c : allControls()) {
        if (c.kind != ControlTemplate::Kind::progressBar)
            continue;
        TOOLINFOA tool = barTool(c.id);
        tool.lpszText = const_cast<char*>("");
        SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

Win32DialogWindow::~Win32DialogWindow()
{
    // The order matters: the backend first forgets this dialog, so the message loop and new
    // message boxes stop using its handle. Clearing the user data then makes dialogProc ignore
    // what DestroyWindow sends, so the owner gets no calls during destruction. The icons go last,
    // when no window shows them.
    backend.dialogGone(this);
    if (handle) {
        KillTimer(handle, captionTimer);
        SetWindowLongPtrA(handle, GWLP_USERDATA, 0);
        DestroyWindow(handle);
    }
    for (HICON icon : icons)
        DestroyIcon(icon);
}

INT_PTR CALLBACK Win32DialogWindow::dialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(window, GWLP_USERDATA, lParam);
        return TRUE;
    }
    auto* self = reinterpret_cast<Win32DialogWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!self)
        return FALSE;
    switch (message) {
    case updateMessage:
        self->apply();
        return TRUE;
    case WM_TIMER:
        if (wParam != captionTimer)
            return FALSE;
        self->updateTooltips();
        return TRUE;
    case WM_COMMAND: {
        // Cancel: the button, Escape (IDCANCEL) and nothing else here.
        const int id = LOWORD(wParam);
        const Control* control = self->find(id);
        if (id == IDCANCEL || (control && control->kind == ControlTemplate::Kind::pushButton)) {
            self->owner().onCancel();
            return TRUE;
        }
        return FALSE;
    }
    case WM_CLOSE:
        // The close box is the cancel command; the program destroys the window itself.
        self->owner().onCancel();
        return TRUE;
    default:
        return FALSE;
    }
}

void Win32DialogWindow::setIcon(const IconResource& icon)
{
    // The program's icon resource of that id: Windows picks the image of each
    // size from its group (48, 32 and 16 pixels).
    if (!handle)
        return;
    const struct {
        WPARAM which;
        int width, height;
    } sizes[] = {{ICON_BIG, SM_CXICON, SM_CYICON}, {ICON_SMALL, SM_CXSMICON, SM_CYSMICON}};
    for (const auto& size : sizes) {
        // Loaded without LR_SHARED, each icon belongs to this object, and WM_SETICON does not take
        // it over; hence the list the destructor works through.
        auto* loaded = static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(icon.id),
                                                     IMAGE_ICON, GetSystemMetrics(size.width),
                                                     GetSystemMetrics(size.height), LR_DEFAULTCOLOR));
        if (!loaded)
            continue;
        icons.push_back(loaded);
        SendMessageA(handle, WM_SETICON, size.which, reinterpret_cast<LPARAM>(loaded));
    }
}

void Win32DialogWindow::setTitle(const std::string& title)
{
    if (handle)
        SetWindowTextA(handle, title.c_str());
}

void Win32DialogWindow::show()
{
    if (!handle)
        return;
    backend.setMainDialog(this);
    SetTimer(handle, captionTimer, captionInterval, nullptr);
    ShowWindow(handle, SW_SHOWNORMAL);
    SetForegroundWindow(handle);
    UpdateWindow(handle);
}

bool Win32DialogWindow::announce()
{
    return handle && PostMessageA(handle, updateMessage, 0, 0) != 0;
}

void Win32DialogWindow::apply()
{
    const Changes changes = takeChanges();
    for (const auto& [id, text] : changes.texts)
        SetDlgItemTextA(handle, id, text.c_str());
    for (const auto& [id, bar] : changes.bars) {
        SendDlgItemMessageA(handle, id, PBM_SETRANGE32, static_cast<WPARAM>(bar.lower), bar.upper);
        SendDlgItemMessageA(handle, id, PBM_SETPOS, static_cast<WPARAM>(bar.position), 0);
    }
    updateTooltips();
}

// The tooltip recognises a tool by hwnd and uId together, so adding and updating both build the
// structure here. TTF_SUBCLASS lets the tooltip see the bar's mouse messages without help from the
// loop.
TOOLINFOA Win32DialogWindow::barTool(int id) const
{
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = handle;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(handle, id));
    return tool;
}

void Win32DialogWindow::updateTooltips()
{
    for (auto& [id, caption] : refreshCaptions()) {
        // An open tooltip shows the new text at once.
        TOOLINFOA tool = barTool(id);
        tool.lpszText = caption.data();
        SendMessageA(tooltip, TTM_UPDATETIPTEXTA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

void Win32DialogWindow::paintNow()
{
    if (!handle)
        return;
    // Called directly because runLoop has stopped dispatching by now, so a posted update might not
    // be handled.
    apply();
    RedrawWindow(handle, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Bounded: long enough for the frame to be drawn and seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
        MSG message;
        if (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
            continue;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        // The cast drops fractions: with 0.4 ms left it gives 0, and the added 1 makes this a
        // short sleep instead of a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left) + 1, QS_ALLINPUT);
    }
}

ControlView Win32DialogWindow::viewControl(int id) const
{
    ControlView view = storedView(id);
    if (HWND control = (view.found && handle) ? GetDlgItem(handle, id) : nullptr) {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, handle, reinterpret_cast<POINT*>(&r), 2);
        view.x = r.left;
        view.y = r.top;
        view.width = r.right - r.left;
        view.height = r.bottom - r.top;
    }
    return view;
}

} // namespace platform::ui
