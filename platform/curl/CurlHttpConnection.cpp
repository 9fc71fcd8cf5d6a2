#include "CurlHttpConnection.h"

#include "CurlHttpRequest.h"
#include "CurlTransfer.h"
#include "ServerName.h"

namespace platform {

CurlHttpConnection::CurlHttpConnection(const CurlSettings& settings, const std::string& server)
    : settings(settings), server(server), multi(std::make_shared<CurlMulti>())
{
    ServerName::check(server);
    // Connect only, so that a dead or unknown server shows here and no request
    // reaches a live one; the connection itself is not kept.
    CurlTransfer probe(multi, settings, "http://" + server + "/", "http", server);
    curl_easy_setopt(probe.easy(), CURLOPT_CONNECT_ONLY, 1L);
    CURLcode result = probe.runToEnd();
    if (result != CURLE_OK)
        throw probe.failure(result);
}

std::unique_ptr<HttpRequest> CurlHttpConnection::openRequest(const std::string& objectPath)
{
    if (objectPath.empty() || objectPath[0] != '/')
        return nullptr;
    return std::make_unique<CurlHttpRequest>(multi, settings, "http://" + server + objectPath, server);
}

} // namespace platform
