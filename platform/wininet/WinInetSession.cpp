#include "WinInetSession.h"

#include "WinInetError.h"
#include "WinInetFtpConnection.h"
#include "WinInetHttpConnection.h"
#include "WinInetRemoteFile.h"

#include <vector>

namespace platform {
namespace {

// Whether the session's settings send HTTP through a proxy (a preconfigured
// session takes the system's choice).
bool usesProxy(HINTERNET session)
{
    DWORD size = 0;
    InternetQueryOptionA(session, INTERNET_OPTION_PROXY, nullptr, &size);
    if (size < sizeof(INTERNET_PROXY_INFO))
        return false;
    std::vector<char> buffer(size);
    if (!InternetQueryOptionA(session, INTERNET_OPTION_PROXY, buffer.data(), &size))
        return false;
    return reinterpret_cast<const INTERNET_PROXY_INFO*>(buffer.data())->dwAccessType == INTERNET_OPEN_TYPE_PROXY;
}

} // namespace

namespace {

DWORD openTypeOf(AccessType accessType)
{
    switch (accessType) {
    case AccessType::preconfig:
        return INTERNET_OPEN_TYPE_PRECONFIG;
    case AccessType::direct:
        return INTERNET_OPEN_TYPE_DIRECT;
    case AccessType::proxy:
        return INTERNET_OPEN_TYPE_PROXY;
    }
    throw CInternetException(internetError::internalError,
                             "Unknown access type " + std::to_string(static_cast<int>(accessType)));
}

} // namespace

std::unique_ptr<InternetSession> InternetSession::open(AccessType accessType, int timeoutSeconds,
                                                       const std::atomic<bool>* cancelled)
{
    const DWORD type = openTypeOf(accessType);
    // No agent name, no proxy name or bypass list, no flags: synchronous.
    HINTERNET session = InternetOpenA(nullptr, type, nullptr, nullptr, 0);
    if (!session) {
        const DWORD code = GetLastError();
        // A proxy session names no proxy of its own, which WinINet refuses as an
        // invalid parameter: say what that means, as the curl build does.
        if (accessType == AccessType::proxy && code == ERROR_INVALID_PARAMETER)
            throw CInternetException(internetError::cannotConnect,
                                     "No proxy is configured for the proxy connection (the system's own "
                                     "proxy settings were tried first)");
        throw wininetFailure(code, "opening the internet session");
    }
    const bool viaProxy = accessType == AccessType::proxy || usesProxy(session);
    return std::make_unique<WinInetSession>(std::make_shared<WinInetContext>(session, timeoutSeconds, cancelled),
                                            viaProxy);
}

WinInetSession::WinInetSession(std::shared_ptr<WinInetContext> context, bool viaProxy)
    : context(std::move(context)), viaProxy(viaProxy)
{
}

void WinInetSession::checkOpen() const
{
    if (closed)
        throw CInternetException(internetError::operationCancelled, "The internet session is closed");
}

std::unique_ptr<HttpConnection> WinInetSession::getHttpConnection(const std::string& server)
{
    checkOpen();
    return std::make_unique<WinInetHttpConnection>(context, server, viaProxy, false);
}

std::unique_ptr<HttpConnection> WinInetSession::getHttpsConnection(const std::string& server,
                                                                   const std::string& caFile)
{
    checkOpen();
    // WinINet trusts the system's certificate store only; a private authority is
    // installed there on Windows rather than named in the configuration.
    if (!caFile.empty())
        throw CInternetException(internetError::certificateAuthorityInvalid,
                                 "The Windows build checks certificates against the system's trusted authorities "
                                 "only; install the authority of " + caFile +
                                     " in the Windows certificate store and leave the CA file out of the "
                                     "configuration");
    return std::make_unique<WinInetHttpConnection>(context, server, viaProxy, true);
}

std::unique_ptr<FtpConnection> WinInetSession::getFtpConnection(const std::string& server)
{
    checkOpen();
    return std::make_unique<WinInetFtpConnection>(context, server);
}

std::unique_ptr<RemoteFile> WinInetSession::openUrl(const std::string& url)
{
    checkOpen();
    // ASCII for an FTP URL, as asked; always from the server, never cached.
    const DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_TRANSFER_ASCII;
    HINTERNET handle = InternetOpenUrlA(context->session(), url.c_str(), nullptr, 0, flags, 1);
    if (!handle) {
        const DWORD error = GetLastError();
        context->cancelCheck(url);
        throw wininetFailure(error, url);
    }
    return std::make_unique<WinInetRemoteFile>(context, handle, url);
}

void WinInetSession::close()
{
    closed = true;
}

} // namespace platform
