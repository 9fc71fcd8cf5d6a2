#include "CurlHttpConnection.h"

#include "CurlHttpRequest.h"
#include "CurlTransfer.h"
#include "ServerName.h"

namespace platform {

CurlHttpConnection::CurlHttpConnection(const CurlSettings& settings, const std::string& server,
                                       const std::string& scheme)
    : settings(settings), server(server), scheme(scheme), multi(std::make_shared<CurlMulti>())
{
    ServerName::check(server);
    // Connect only, so that a dead or unknown server (or, over TLS, a refused
    // certificate) shows here and no request reaches a live one; the
    // connection itself is not kept.
    CurlTransfer probe(multi, settings, scheme + "://" + server + "/", scheme, server);
    curl_easy_setopt(probe.easy(), CURLOPT_CONNECT_ONLY, 1L);
    CURLcode result = probe.runToEnd();
    if (result != CURLE_OK)
        throw probe.failure(result);
}

std::unique_ptr<HttpRequest> CurlHttpConnection::openRequest(const std::string& objectPath)
{
    if (objectPath.empty() || objectPath[0] != '/')
        return nullptr;
    return std::make_unique<CurlHttpRequest>(multi, settings, scheme + "://" + server + objectPath, server,
                                             scheme);
}

} // namespace platform
