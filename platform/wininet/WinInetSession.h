// A WinINet session (InternetOpenA) with its access type and time-out.
#pragma once

#include "WinInetContext.h"
#include "platform/Internet.h"

#include <memory>

namespace platform {

// Opens connections and URLs on one shared WinInetContext, of which each connection keeps its own
// share. Closing only sets a flag that makes later openings throw, so connections already handed
// out keep a live context.
class WinInetSession : public InternetSession {
public:
    WinInetSession(std::shared_ptr<WinInetContext> context, bool viaProxy);

    std::unique_ptr<HttpConnection> getHttpConnection(const std::string& server) override;
    std::unique_ptr<HttpConnection> getHttpsConnection(const std::string& server, const std::string& caFile) override;
    std::unique_ptr<FtpConnection> getFtpConnection(const std::string& server) override;
    std::unique_ptr<RemoteFile> openUrl(const std::string& url) override;
    void close() override;

private:
    void checkOpen() const;

    std::shared_ptr<WinInetContext> context;
    bool viaProxy;
    bool closed = false;
};

} // namespace platform
