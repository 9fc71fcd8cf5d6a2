// The floor rate below which a transfer counts as stalled, shared by the
// internet-client backends. A server that sends a byte now and then never goes
// silent, so the silence rule alone would let it hold a run for ever; this
// rule ends it like a silent one.
//
// Only time the caller spends waiting for the server counts: while it is busy
// with data already received (or has paused the transfer), the server is not
// to blame. The waiting time is cut into windows of the time-out's length; a
// whole window that brought fewer bytes than the floor asks has stalled.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

class SpeedFloor {
public:
    using Clock = std::chrono::steady_clock;

    // One KiB/s, the least a transfer must average over a window.
    static constexpr int64_t defaultBytesPerSecond = 1024;

    explicit SpeedFloor(std::chrono::milliseconds length, int64_t bytesPerSecond = defaultBytesPerSecond);

    // The caller waits for the server from now on; a second call is harmless.
    void beginWait(Clock::time_point now);
    // The caller no longer waits; harmless when it was not waiting.
    void endWait(Clock::time_point now);
    // Bytes arrived (body or head).
    void add(size_t count) { bytes += static_cast<int64_t>(count); }
    // True once a whole window of waiting brought fewer bytes than the floor;
    // a window that met it is closed and the next one begins.
    bool stalled(Clock::time_point now);

private:
    Clock::duration waitedBy(Clock::time_point now) const;

    Clock::duration window;
    int64_t floorBytes;
    Clock::duration waitedBefore{}; // in the current window, up to the last endWait
    Clock::time_point since{};
    bool waiting = false;
    int64_t bytes = 0;
};

} // namespace platform
