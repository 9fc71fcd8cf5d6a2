#include "CurlSettings.h"

#include "platform/Internet.h"

#include <cstdlib>

namespace platform {
namespace {

// Large enough that a loopback download is not held back by callback
// overhead; the engine's small reads are served from our copy of it.
constexpr long receiveBufferSize = 128 * 1024;

std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

CurlSettings::CurlSettings(AccessType accessType, int timeoutSeconds, const std::atomic<bool>* cancelled)
    : access(accessType), timeout(timeoutSeconds > 0 ? timeoutSeconds : defaultNetworkTimeoutSeconds),
      cancelFlag(cancelled)
{
}

std::string CurlSettings::proxyFromEnvironment(const std::string& scheme)
{
    std::string value;
    // Only the lower-case http_proxy, as libcurl reads it: the upper-case one
    // can be set by a web server for CGI programs.
    if (scheme == "http") {
        value = variable("http_proxy");
    } else if (scheme == "https") {
        value = variable("https_proxy");
        if (value.empty())
            value = variable("HTTPS_PROXY");
    } else if (scheme == "ftp") {
        value = variable("ftp_proxy");
        if (value.empty())
            value = variable("FTP_PROXY");
    }
    if (value.empty())
        value = variable("all_proxy");
    if (value.empty())
        value = variable("ALL_PROXY");
    return value;
}

bool CurlSettings::anyProxyConfigured()
{
    for (const char* scheme : {"http", "https", "ftp"}) {
        if (!proxyFromEnvironment(scheme).empty())
            return true;
    }
    return false;
}

void CurlSettings::apply(CURL* easy, const std::string& scheme, const std::string& host) const
{
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // A name lookup still running when a transfer ends is abandoned: waiting
    // for it would hold the caller past the time-out.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout));
    // A transfer that receives nothing for the time-out has stalled.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(timeout));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
    // A secured transfer is never redirected to plain HTTP.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
    if (scheme == "https") {
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!caFileName.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, caFileName.c_str());
            // The system's folder of authorities would still be consulted.
            curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receiveBufferSize);
    // Object paths are sent as the caller wrote them: no "/./" or "/../" folding.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // HTTP/1.1 only: the reason phrase of the status line is part of the contract.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Bodies arrive as the server holds them: a ".gz" copy that a server labels
    // "Content-Encoding: gzip" must not be inflated on the way, or its checksum
    // and length no longer match the list.
    curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    switch (access) {
    case AccessType::preconfig:
        // libcurl's own reading of the proxy environment.
        break;
    case AccessType::direct:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
        break;
    case AccessType::proxy: {
        std::string proxy = proxyFromEnvironment(scheme);
        if (proxy.empty())
            throw CInternetException(internetError::cannotConnect,
                                     "No proxy is configured for " + scheme + " (" + host + ")");
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
        // Every host goes through the proxy, whatever no_proxy says.
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
        break;
    }
    }
}

} // namespace platform
