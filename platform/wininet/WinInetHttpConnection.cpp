#include "WinInetHttpConnection.h"

#include "WinInetError.h"
#include "WinInetHttpRequest.h"
#include "WinInetServer.h"

namespace platform {
namespace {

// WinINet rewrites a request target on its way out (wine turns "\" into "/");
// escaped, the backslash reaches the server, which decodes it, as the list wrote it.
std::string protectedTarget(const std::string& objectPath)
{
    std::string target;
    for (char c : objectPath) {
        if (c == '\\')
            target += "%5C";
        else
            target += c;
    }
    return target;
}

} // namespace

WinInetHttpConnection::WinInetHttpConnection(std::shared_ptr<WinInetContext> context, const std::string& server,
                                             bool viaProxy, bool secure)
    : context(std::move(context)), server(server), secure(secure)
{
    const WinInetServer address = WinInetServer::parse(server);
    const INTERNET_PORT defaultPort = secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    if (!viaProxy)
        address.probe(defaultPort, this->context->timeoutSeconds());
    HINTERNET handle = InternetConnectA(this->context->session(), address.host.c_str(),
                                        address.port ? address.port : defaultPort, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 1);
    if (!handle)
        throw wininetFailure(GetLastError(), server);
    connection.reset(handle);
    this->context->applyTimeouts(handle);
}

std::unique_ptr<HttpRequest> WinInetHttpConnection::openRequest(const std::string& objectPath)
{
    if (objectPath.empty() || objectPath[0] != '/' || !connection)
        return nullptr;
    const std::string target = protectedTarget(objectPath);
    // Always from the server, never into the cache, on the connection already open.
    // Over TLS WinINet checks the certificate and its host name itself and
    // refuses with the certificate errors (12037, 12038, 12045, 12055, 12157).
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                        INTERNET_FLAG_PRAGMA_NOCACHE | (secure ? INTERNET_FLAG_SECURE : 0);
    HINTERNET request = HttpOpenRequestA(connection.get(), "GET", target.c_str(), nullptr, nullptr, nullptr, flags, 1);
    if (!request)
        return nullptr;
    return std::make_unique<WinInetHttpRequest>(context, request,
                                                (secure ? "https://" : "http://") + server + target);
}

} // namespace platform
