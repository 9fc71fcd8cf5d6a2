#include "Win32Backend.h"

#include <commctrl.h>

#include "Win32DialogWindow.h"
#include "platform/MessageBox.h"

namespace platform::ui {
namespace {

// Posted to the main thread to make the loop look at the quit message.
constexpr UINT wakeMessage = WM_APP + 1;

// The program file's name without its folder and ".exe" ("Patch"): it names
// the boxes shown before the program has a window.
std::string programName()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name(path, length < sizeof path ? length : 0);
    name = name.substr(name.find_last_of("\\/") + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

} // namespace

std::unique_ptr<UiBackend> makeWindowBackend()
{
    return Win32Backend::open();
}

std::unique_ptr<Win32Backend> Win32Backend::open()
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    std::unique_ptr<Win32Backend> backend(new Win32Backend());
    Win32Backend* raw = backend.get();
    platform::setMessageBoxBackend([raw](const std::string& text) { raw->showMessageBox(text); });
    return backend;
}

Win32Backend::Win32Backend() : mainThread(GetCurrentThreadId())
{
    // The thread's message queue exists from here on, so wake-ups posted
    // before the loop runs are kept.
    MSG message;
    PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
}

Win32Backend::~Win32Backend()
{
    platform::setMessageBoxBackend(nullptr);
}

std::unique_ptr<DialogBackend> Win32Backend::createDialog(Dialog& owner, const DialogTemplate& dialogTemplate)
{
    // Without the program's dialog resource there is no window to show.
    auto dialog = std::make_unique<Win32DialogWindow>(*this, owner, dialogTemplate);
    if (!dialog->window())
        return nullptr;
    return dialog;
}

void Win32Backend::setMainDialog(Win32DialogWindow* dialog)
{
    std::lock_guard<std::mutex> lock(mainMutex);
    mainDialog = dialog;
    mainWindow = dialog ? dialog->window() : nullptr;
}

void Win32Backend::dialogGone(Win32DialogWindow* dialog)
{
    std::lock_guard<std::mutex> lock(mainMutex);
    if (mainDialog == dialog) {
        mainDialog = nullptr;
        mainWindow = nullptr;
    }
}

void Win32Backend::showMessageBox(const std::string& text)
{
    HWND owner;
    {
        std::lock_guard<std::mutex> lock(mainMutex);
        owner = mainWindow;
    }
    char title[256] = {};
    if (owner)
        GetWindowTextA(owner, title, sizeof title);
    const std::string caption = owner ? title : programName();
    // A second line is the detail: below the message after a blank line.
    const size_t newline = text.find('\n');
    std::string shown(text, 0, newline);
    if (newline != std::string::npos)
        shown.append("\n\n").append(text, newline + 1);
    // Modal, OK only; from the worker it waits for the user like any box.
    MessageBoxA(owner, shown.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void Win32Backend::wakeLoop()
{
    PostThreadMessageA(mainThread, wakeMessage, 0, 0);
}

int Win32Backend::runLoop()
{
    int code = 0;
    MSG message;
    while (!takeQuit(code)) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        if (got == 0 || got == -1) {
            // WM_QUIT from elsewhere (or a broken queue) ends the loop too.
            if (!takeQuit(code))
                code = got == 0 ? static_cast<int>(message.wParam) : 1;
            break;
        }
        if (message.message == wakeMessage && message.hwnd == nullptr)
            continue;
        HWND dialog = nullptr;
        {
            std::lock_guard<std::mutex> lock(mainMutex);
            dialog = mainWindow;
        }
        // Escape and the keyboard navigation of the dialog.
        if (dialog && IsDialogMessageA(dialog, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The last values reach the screen before the window goes.
    Win32DialogWindow* shown;
    {
        std::lock_guard<std::mutex> lock(mainMutex);
        shown = mainDialog;
    }
    if (shown)
        shown->paintNow();
    return code;
}

} // namespace platform::ui
