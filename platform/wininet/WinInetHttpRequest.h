// An HTTP GET over WinINet: HttpOpenRequestA, HttpSendRequestA, the status
// line from HttpQueryInfoA, the body through InternetReadFile.
#pragma once

#include "WinInetStream.h"
#include "platform/Internet.h"

namespace platform {

class WinInetHttpRequest : public HttpRequest {
public:
    WinInetHttpRequest(std::shared_ptr<WinInetContext> context, HINTERNET request, std::string what);

    bool send() override;
    bool queryStatusText(std::string& text) override;
    int statusCode() const override { return status; }
    size_t read(void* buffer, size_t max) override;
    void close() override { stream.close(); }

private:
    WinInetStream stream;
    bool sent = false;
    int status = 0;
};

} // namespace platform
