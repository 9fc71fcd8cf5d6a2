// What every handle of one session shares: the session handle, its time-out
// and the watchdog that bounds each blocking call.
#pragma once

#include "WinInetHandle.h"
#include "WinInetWatchdog.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform {

class WinInetContext {
public:
    WinInetContext(HINTERNET session, int timeoutSeconds, const std::atomic<bool>* cancelled);

    HINTERNET session() const { return sessionHandle.get(); }
    int timeoutSeconds() const { return timeout; }

    // Sets the connect, send and receive time-outs on handle (the session, a
    // connection or a request: WinINet takes them per handle, and a request
    // does not always inherit its connection's).
    void applyTimeouts(HINTERNET handle) const;

    // Runs one blocking WinINet call on handle under the watchdog. call answers
    // the BOOL of the WinINet function. On failure raises CInternetException:
    // 12002 when the call outlived the time-out (whatever number WinINet gave:
    // wine answers 12030 or 10060 for a time-out), 12017 when the session was
    // cancelled, else WinINet's own number. closedByWatchdog is set when the
    // watchdog closed the handle, which the owner must then forget.
    template <typename Call>
    void bounded(HINTERNET handle, const std::string& what, bool& closedByWatchdog, Call call)
    {
        const auto started = std::chrono::steady_clock::now();
        WinInetWatchdog::Call watch(watchdog, handle, timeout);
        const BOOL ok = call();
        const DWORD error = ok ? 0 : GetLastError();
        const WinInetWatchdog::Outcome outcome = watch.finish();
        closedByWatchdog = outcome != WinInetWatchdog::Outcome::finished;
        if (ok && !closedByWatchdog)
            return;
        raise(error, outcome, std::chrono::steady_clock::now() - started, what);
    }

    [[noreturn]] void raise(unsigned long error, WinInetWatchdog::Outcome outcome,
                            std::chrono::steady_clock::duration elapsed, const std::string& what) const;

    void cancelCheck(const std::string& what) const;

private:
    WinInetHandle sessionHandle;
    int timeout;
    WinInetWatchdog watchdog;
};

} // namespace platform
