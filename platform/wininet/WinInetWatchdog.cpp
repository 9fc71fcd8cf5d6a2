/*
 * A background thread wakes at a fixed interval and closes the handles of armed calls that have
 * run out of time or been cancelled. Callers arm and disarm entries through Call, and one mutex
 * guards the map between them and the thread. An entry's outcome tells the caller whether its
 * handle was closed here.
 */
#include "WinInetWatchdog.h"

namespace platform {
namespace {

// How often a cancel is looked for: a cancelled session stops within this.
constexpr auto checkInterval = std::chrono::milliseconds(200);

} // namespace

// The thread is the last member declared, so the mutex, map and flags that watch uses exist before
// it starts.
WinInetWatchdog::WinInetWatchdog(const std::atomic<bool>* cancelled)
    : cancelled(cancelled), thread([this] { watch(); })
{
}

WinInetWatchdog::~WinInetWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

uint64_t WinInetWatchdog::arm(HINTERNET handle, int seconds)
{
    std::lock_guard<std::mutex> lock(mutex);
    const uint64_t id = nextId++;
    entries[id] = Entry{handle, std::chrono::steady_clock::now() + std::chrono::seconds(seconds)};
    return id;
}

WinInetWatchdog::Outcome WinInetWatchdog::disarm(uint64_t id)
{
    std::lock_guard<std::mutex> lock(mutex);
    auto it = entries.find(id);
    if (it == entries.end())
        return Outcome::finished;
    const Outcome outcome = it->second.outcome;
    entries.erase(it);
    return outcome;
}

void WinInetWatchdog::watch()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping) {
        // The wait releases the mutex so calls can be armed and disarmed. A 10 second deadline may
        // be noticed about 200 ms late.
        wake.wait_for(lock, checkInterval);
        const auto now = std::chrono::steady_clock::now();
        const bool cancel = cancelRequested();
        for (auto& [id, entry] : entries) {
            // A closed entry stays in the map until its caller disarms it; skipping it prevents a
            // second close.
            if (entry.outcome != Outcome::finished)
                continue;
            if (cancel)
                entry.outcome = Outcome::cancelled;
            else if (now >= entry.deadline)
                entry.outcome = Outcome::timedOut;
            else
                continue;
            // Closing a handle ends the calls that wait on it.
            InternetCloseHandle(entry.handle);
        }
    }
}

WinInetWatchdog::Call::Call(WinInetWatchdog& watchdog, HINTERNET handle, int seconds)
    : watchdog(watchdog), id(watchdog.arm(handle, seconds))
{
}

WinInetWatchdog::Call::~Call()
{
    finish();
}

WinInetWatchdog::Outcome WinInetWatchdog::Call::finish()
{
    // Disarms once and keeps the outcome, so the destructor can call this again after an explicit
    // finish or when an exception unwinds.
    if (!finished) {
        finished = true;
        outcome = watchdog.disarm(id);
    }
    return outcome;
}

} // namespace platform
