// WinINet's synchronous calls may block for ever when a link drops (its own
// receive time-out is not honoured everywhere, and wine has none by default).
// The watchdog bounds every blocking call: a call is armed with its handle
// and a deadline, and when the deadline passes, or the session is cancelled,
// the watchdog closes the handle, which ends the call with an error.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace platform {

class WinInetWatchdog {
public:
    enum class Outcome { finished, timedOut, cancelled };

    // cancelled may be null; it must outlive the watchdog.
    explicit WinInetWatchdog(const std::atomic<bool>* cancelled);
    ~WinInetWatchdog();
    WinInetWatchdog(const WinInetWatchdog&) = delete;
    WinInetWatchdog& operator=(const WinInetWatchdog&) = delete;

    // One blocking call on handle, allowed to take up to seconds.
    class Call {
    public:
        Call(WinInetWatchdog& watchdog, HINTERNET handle, int seconds);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        // Ends the watch; timedOut or cancelled when the watchdog closed the handle.
        Outcome finish();

    private:
        WinInetWatchdog& watchdog;
        uint64_t id;
        bool finished = false;
        Outcome outcome = Outcome::finished;
    };

    bool cancelRequested() const { return cancelled && cancelled->load(); }

private:
    struct Entry {
        HINTERNET handle;
        std::chrono::steady_clock::time_point deadline;
        Outcome outcome = Outcome::finished;
    };

    uint64_t arm(HINTERNET handle, int seconds);
    Outcome disarm(uint64_t id);
    void watch();

    const std::atomic<bool>* cancelled;
    std::mutex mutex;
    std::condition_variable wake;
    std::map<uint64_t, Entry> entries;
    uint64_t nextId = 1;
    bool stopping = false;
    std::thread thread;
};

} // namespace platform
