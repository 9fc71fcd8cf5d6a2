// An internet session on libcurl. It holds only the settings: every
// connection owns its own libcurl handles.
#pragma once

#include <memory>
#include <string>

#include "CurlSettings.h"
#include "platform/Internet.h"

namespace platform {

class CurlSession : public InternetSession {
public:
    explicit CurlSession(const CurlSettings& settings);

    std::unique_ptr<HttpConnection> getHttpConnection(const std::string& server) override;
    std::unique_ptr<HttpConnection> getHttpsConnection(const std::string& server,
                                                       const std::string& caFile) override;
    std::unique_ptr<FtpConnection> getFtpConnection(const std::string& server) override;
    // The whole opening is bounded by twice the time-out, since nobody reads
    // what a URL answers and a trickling server must not hold the caller.
    std::unique_ptr<RemoteFile> openUrl(const std::string& url) override;
    void close() override;

private:
    void checkOpen() const;

    CurlSettings settings;
    bool closed = false;
};

} // namespace platform
