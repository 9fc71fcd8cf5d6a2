/*
 * Judges whether a transfer is too slow, counting only the time between beginWait and endWait, so
 * a slow reader is not blamed on the server.
 */
#include "platform/SpeedFloor.h"

namespace platform {

// The floor is for the whole window: 1000 bytes a second over 30000 ms gives 30000 bytes.
SpeedFloor::SpeedFloor(std::chrono::milliseconds length, int64_t bytesPerSecond)
    : window(length), floorBytes(bytesPerSecond * length.count() / 1000)
{
}

void SpeedFloor::beginWait(Clock::time_point now)
{
    if (waiting)
        return;
    waiting = true;
    since = now;
}

void SpeedFloor::endWait(Clock::time_point now)
{
    if (!waiting)
        return;
    waitedBefore += now - since;
    waiting = false;
}

SpeedFloor::Clock::duration SpeedFloor::waitedBy(Clock::time_point now) const
{
    return waiting ? waitedBefore + (now - since) : waitedBefore;
}

bool SpeedFloor::stalled(Clock::time_point now)
{
    if (waitedBy(now) < window)
        return false;
    if (bytes < floorBytes)
        return true;
    // The window met its floor; the next starts empty.
    waitedBefore = Clock::duration::zero();
    since = now;
    bytes = 0;
    return false;
}

} // namespace platform
