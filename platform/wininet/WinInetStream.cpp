#include "WinInetStream.h"

#include "platform/Internet.h"

#include <algorithm>

namespace platform {

WinInetStream::WinInetStream(std::shared_ptr<WinInetContext> context, HINTERNET handle, std::string what)
    : context_(std::move(context)), handle_(handle), what_(std::move(what)),
      floor(std::chrono::seconds(context_->timeoutSeconds()))
{
    context_->applyTimeouts(handle);
}

CInternetException WinInetStream::closedError() const
{
    return CInternetException(internetError::operationCancelled, "The transfer is closed (" + what_ + ")");
}

size_t WinInetStream::read(void* buffer, size_t max)
{
    if (ended || max == 0)
        return 0;
    if (tooSlow) {
        throw CInternetException(internetError::timeout,
                                 "Operation timed out: less than " +
                                     std::to_string(SpeedFloor::defaultBytesPerSecond) + " bytes a second for " +
                                     std::to_string(context_->timeoutSeconds()) + " seconds (" + what_ + ")");
    }
    DWORD got = 0;
    // Only the time spent waiting counts towards the floor rate. The wait is
    // for whatever has arrived, and the read takes only that: a read of a
    // whole buffer waits until it is full (wine's does, whatever the handle's
    // time-out), so a trickle would hold it for the whole body.
    floor.beginWait(std::chrono::steady_clock::now());
    DWORD available = 0;
    bounded("waiting for", [&] {
        // wine's FTP files answer ERROR_IO_PENDING, even on a synchronous
        // session, while nothing has arrived: nothing is available yet.
        if (InternetQueryDataAvailable(handle_.get(), &available, 0, 0))
            return TRUE;
        if (GetLastError() != ERROR_IO_PENDING)
            return FALSE;
        available = 0;
        return TRUE;
    });
    // Nothing available is the end only when a read says so too: wine's FTP
    // files answer 0 whenever the socket is empty for a moment. One byte is
    // asked for then, so that a trickle still takes only what arrives.
    const DWORD want = static_cast<DWORD>(std::min<size_t>({max, available > 0 ? size_t{available} : size_t{1},
                                                            size_t{1} << 20}));
    bounded("reading", [&] { return InternetReadFile(handle_.get(), buffer, want, &got); });
    const auto now = std::chrono::steady_clock::now();
    floor.endWait(now);
    floor.add(got);
    received += got;
    if (got > 0) {
        tooSlow = floor.stalled(now);
        return got;
    }
    if (expected >= 0 && received < expected) {
        throw CInternetException(internetError::connectionAborted,
                                 "The connection ended after " + std::to_string(received) + " of " +
                                     std::to_string(expected) + " bytes (" + what_ + ")");
    }
    ended = true;
    return 0;
}

} // namespace platform
