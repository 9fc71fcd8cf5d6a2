// An HTTP server reached through libcurl. Its requests share one multi
// handle, so a request after another reuses the same TCP connection.
#pragma once

#include <memory>
#include <string>

#include "CurlMulti.h"
#include "CurlSettings.h"
#include "platform/Internet.h"

namespace platform {

class CurlHttpConnection : public HttpConnection {
public:
    // Reaches the server (resolves and connects); raises CInternetException.
    // scheme is "http" or "https".
    CurlHttpConnection(const CurlSettings& settings, const std::string& server,
                       const std::string& scheme = "http");

    std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) override;

private:
    CurlSettings settings;
    std::string server;
    std::string scheme;
    std::shared_ptr<CurlMulti> multi;
};

} // namespace platform
