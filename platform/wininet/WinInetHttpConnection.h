// An HTTP server over WinINet (InternetConnectA, INTERNET_SERVICE_HTTP).
#pragma once

#include "WinInetContext.h"
#include "platform/Internet.h"

#include <memory>
#include <string>

namespace platform {

class WinInetHttpConnection : public HttpConnection {
public:
    // Reaches the server first (WinInetServer::probe) unless a proxy stands between.
    // secure: HTTPS, the certificate checked against the system's authorities.
    WinInetHttpConnection(std::shared_ptr<WinInetContext> context, const std::string& server, bool viaProxy,
                          bool secure);

    std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) override;

private:
    std::shared_ptr<WinInetContext> context;
    std::string server;
    bool secure;
    WinInetHandle connection;
};

} // namespace platform
