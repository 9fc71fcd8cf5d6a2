#include "CurlSession.h"

#include "CurlFtpConnection.h"
#include "CurlHttpConnection.h"
#include "CurlMulti.h"
#include "CurlRemoteFile.h"
#include "CurlTransfer.h"
#include "platform/File.h"

#include <cctype>
#include <mutex>

namespace platform {
namespace {

void initialiseCurl()
{
    static std::once_flag once;
    // The outcome outlives the first call, so if initialisation failed, later calls throw too
    // instead of using libcurl.
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (result != CURLE_OK)
        throw CInternetException(internetError::internalError, curl_easy_strerror(result));
}

std::string schemeOf(const std::string& url)
{
    auto colon = url.find("://");
    if (colon == std::string::npos)
        return {};
    std::string scheme = url.substr(0, colon);
    for (auto& c : scheme)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

} // namespace

std::unique_ptr<InternetSession> InternetSession::open(AccessType accessType, int timeoutSeconds,
                                                       const std::atomic<bool>* cancelled)
{
    initialiseCurl();
    if (accessType == AccessType::proxy && !CurlSettings::anyProxyConfigured())
        throw CInternetException(internetError::cannotConnect,
                                 "No proxy is configured (http_proxy, https_proxy, ftp_proxy, all_proxy)");
    return std::make_unique<CurlSession>(CurlSettings(accessType, timeoutSeconds, cancelled));
}

CurlSession::CurlSession(const CurlSettings& settings) : settings(settings) {}

void CurlSession::checkOpen() const
{
    if (closed)
        throw CInternetException(internetError::operationCancelled, "The internet session is closed");
}

std::unique_ptr<HttpConnection> CurlSession::getHttpConnection(const std::string& server)
{
    checkOpen();
    return std::make_unique<CurlHttpConnection>(settings, server);
}

std::unique_ptr<HttpConnection> CurlSession::getHttpsConnection(const std::string& server,
                                                                const std::string& caFile)
{
    checkOpen();
    // Changed on a copy, so the authority file applies to this connection and not to the session's
    // later ones.
    CurlSettings secured = settings;
    if (!caFile.empty())
        secured.trustOnly(localName(caFile));
    return std::make_unique<CurlHttpConnection>(secured, server, "https");
}

std::unique_ptr<FtpConnection> CurlSession::getFtpConnection(const std::string& server)
{
    checkOpen();
    return std::make_unique<CurlFtpConnection>(settings, server);
}

std::unique_ptr<RemoteFile> CurlSession::openUrl(const std::string& url)
{
    checkOpen();
    std::string scheme = schemeOf(url);
    if (scheme != "http" && scheme != "https" && scheme != "ftp")
        throw CInternetException(internetError::unrecognizedScheme, "Cannot open the URL \"" + url + "\"");
    // The transfer shares ownership of this new multi handle, which therefore lives as long as the
    // returned file. The URL also takes the place of the host in error texts.
    auto transfer = std::make_unique<CurlTransfer>(std::make_shared<CurlMulti>(), settings, url, scheme, url);
    // Bounds the transfer as a whole, reading included: a time-out of 30 seconds allows 60.
    curl_easy_setopt(transfer->easy(), CURLOPT_TIMEOUT, 2L * settings.timeoutSeconds());
    if (scheme == "ftp")
        curl_easy_setopt(transfer->easy(), CURLOPT_TRANSFERTEXT, 1L);
    transfer->waitForAnswer();
    return std::make_unique<CurlRemoteFile>(std::move(transfer));
}

void CurlSession::close()
{
    // Only further openings are refused; connections already handed out keep working.
    closed = true;
}

} // namespace platform
