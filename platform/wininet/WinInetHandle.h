// One WinINet handle, closed with its owner. A handle that the watchdog
// closed to end a stalled call is forgotten here, never closed twice.
#pragma once

#include <windows.h>
#include <wininet.h>

namespace platform {

class WinInetHandle {
public:
    WinInetHandle() = default;
    explicit WinInetHandle(HINTERNET handle) : handle(handle) {}
    ~WinInetHandle() { close(); }
    WinInetHandle(const WinInetHandle&) = delete;
    WinInetHandle& operator=(const WinInetHandle&) = delete;

    // Takes ownership of handle, closing the one held before.
    void reset(HINTERNET newHandle)
    {
        close();
        handle = newHandle;
    }

    HINTERNET get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }
    void close()
    {
        if (handle)
            InternetCloseHandle(handle);
        handle = nullptr;
    }
    // The handle is already closed (by the watchdog).
    void forget() { handle = nullptr; }

private:
    HINTERNET handle = nullptr;
};

} // namespace platform
