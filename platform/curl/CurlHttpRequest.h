// A GET request on a CurlHttpConnection, readable as the answer's body.
#pragma once

#include <memory>
#include <string>

#include "CurlMulti.h"
#include "CurlSettings.h"
#include "CurlTransfer.h"
#include "platform/Internet.h"

namespace platform {

// A request is good for one send(): after it, addRequestHeader() and a second send() return false.
// The constructor only prepares the transfer; send() starts it, and raises CInternetException if
// it fails before an answer arrives.
class CurlHttpRequest : public HttpRequest {
public:
    CurlHttpRequest(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings, const std::string& url,
                    const std::string& host, const std::string& scheme = "http");

    bool addRequestHeader(const std::string& line) override;
    bool send() override;
    bool queryHeader(const std::string& name, std::string& value) override;
    bool queryStatusText(std::string& text) override;
    int statusCode() const override;
    // Returns 0 at the end of the body and before send().
    size_t read(void* buffer, size_t max) override;
    void close() override;

private:
    std::unique_ptr<CurlTransfer> transfer;
    bool sent = false;
};

} // namespace platform
