// What every transfer of one session shares: the access type, which decides
// how proxies are used, and the time-out that bounds connecting and stalls.
#pragma once

#include <curl/curl.h>

#include "platform/Internet.h"

#include <atomic>
#include <string>

namespace platform {

class CurlSettings {
public:
    // cancelled, when given, is set from another thread to stop every transfer.
    CurlSettings(AccessType accessType, int timeoutSeconds, const std::atomic<bool>* cancelled = nullptr);

    AccessType accessType() const { return access; }
    int timeoutSeconds() const { return timeout; }
    bool cancelRequested() const { return cancelFlag && cancelFlag->load(); }

    // Only the authorities in this file (a local name) verify TLS servers,
    // instead of the system's.
    void trustOnly(std::string caFile) { caFileName = std::move(caFile); }

    // Sets the options every transfer takes for a URL of the given scheme
    // ("http", "https", "ftp"). Raises CInternetException when the session goes through
    // a proxy and none is configured for the scheme.
    void apply(CURL* easy, const std::string& scheme, const std::string& host) const;

    // The proxy the standard environment names for a scheme, or empty.
    static std::string proxyFromEnvironment(const std::string& scheme);
    static bool anyProxyConfigured();

private:
    AccessType access;
    int timeout;
    const std::atomic<bool>* cancelFlag;
    std::string caFileName;
};

} // namespace platform
