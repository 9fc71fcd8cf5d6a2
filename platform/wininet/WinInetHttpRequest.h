// An HTTP GET over WinINet: HttpOpenRequestA, HttpAddRequestHeadersA,
// HttpSendRequestA, the status line and the answer's headers from
// HttpQueryInfoA, the body through InternetReadFile.
#pragma once

#include "WinInetStream.h"
#include "platform/Internet.h"

namespace platform {

class WinInetHttpRequest : public HttpRequest {
public:
    WinInetHttpRequest(std::shared_ptr<WinInetContext> context, HINTERNET request, std::string what);

    bool addRequestHeader(const std::string& line) override;
    bool send() override;
    bool queryHeader(const std::string& name, std::string& value) override;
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
