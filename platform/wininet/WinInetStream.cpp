#include "WinInetStream.h"

#include "platform/Internet.h"

#include <algorithm>

namespace platform {

WinInetStream::WinInetStream(std::shared_ptr<WinInetContext> context, HINTERNET handle, std::string what)
    : context_(std::move(context)), handle_(handle), what_(std::move(what))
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
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(max, 1u << 20));
    bounded("reading", [&] { return InternetReadFile(handle_.get(), buffer, want, &got); });
    received += got;
    if (got > 0)
        return got;
    if (expected >= 0 && received < expected) {
        throw CInternetException(internetError::connectionAborted,
                                 "The connection ended after " + std::to_string(received) + " of " +
                                     std::to_string(expected) + " bytes (" + what_ + ")");
    }
    ended = true;
    return 0;
}

} // namespace platform
