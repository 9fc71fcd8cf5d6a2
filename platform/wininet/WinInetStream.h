// Reading one open WinINet handle (an HTTP request, an FTP file, a URL):
// every InternetReadFile bounded by the session's time-out, and an HTTP body
// that ends before its Content-Length raised as 12030, never taken for its end
// (WinINet, and wine's in particular, report such a short body as a normal end).
// A transfer that stays below the floor rate over a time-out of waiting is
// raised as 12002 like a silent one: a trickle must not hold the caller.
#pragma once

#include "WinInetContext.h"
#include "platform/Exceptions.h"
#include "platform/SpeedFloor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class WinInetStream {
public:
    WinInetStream(std::shared_ptr<WinInetContext> context, HINTERNET handle, std::string what);

    HINTERNET handle() const { return handle_.get(); }
    WinInetContext& context() const { return *context_; }
    const std::string& what() const { return what_; }

    // Runs a blocking call on the handle under the watchdog (WinInetContext::bounded).
    template <typename Call> void bounded(const std::string& action, Call call)
    {
        if (!handle_)
            throw closedError();
        bool closedByWatchdog = false;
        try {
            context_->bounded(handle_.get(), action + " " + what_, closedByWatchdog, call);
        } catch (...) {
            if (closedByWatchdog)
                handle_.forget();
            throw;
        }
    }

    // The body's announced length; the reads are checked against it from now on.
    void expectLength(int64_t length) { expected = length; }

    // Up to max bytes; 0 at the end. Raises CInternetException.
    size_t read(void* buffer, size_t max);
    void close() { handle_.close(); }

private:
    CInternetException closedError() const;

    std::shared_ptr<WinInetContext> context_;
    WinInetHandle handle_;
    std::string what_;
    int64_t expected = -1;
    int64_t received = 0;
    bool ended = false;
    SpeedFloor floor;
    bool tooSlow = false; // raised at the next read, after what arrived was delivered
};

} // namespace platform
