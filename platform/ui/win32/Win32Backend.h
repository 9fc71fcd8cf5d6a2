// The Win32 user interface: dialogs built from the programs' templates, the
// message loop of the main thread, and MessageBoxA for the message boxes.
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/ui/UiBackend.h"

namespace platform::ui {

class Win32DialogWindow;

class Win32Backend : public UiBackend {
public:
    static std::unique_ptr<Win32Backend> open();
    ~Win32Backend() override;

    bool hasDisplay() const override { return true; }
    std::unique_ptr<DialogBackend> createDialog(Dialog& owner, const DialogTemplate& dialogTemplate) override;
    int runLoop() override;

    // The dialog that is shown last is the main window: message boxes belong to it.
    void setMainDialog(Win32DialogWindow* dialog);
    void dialogGone(Win32DialogWindow* dialog);

protected:
    void wakeLoop() override;

private:
    Win32Backend();
    void showMessageBox(const std::string& text);

    DWORD mainThread;
    std::mutex mainMutex;
    Win32DialogWindow* mainDialog = nullptr;
    HWND mainWindow = nullptr;
};

} // namespace platform::ui
