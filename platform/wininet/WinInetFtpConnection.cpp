#include "WinInetFtpConnection.h"

#include "WinInetError.h"
#include "WinInetRemoteFile.h"
#include "WinInetServer.h"

namespace platform {
namespace {

// Whether the server's last answer on this thread refused or broke off what
// was asked (a 4xx or 5xx reply). Closing an FTP file's handle reads the
// transfer's final reply: a 426 after part of the file ends its data like a
// complete one, and only this reply tells them apart.
bool lastReplyFailed()
{
    DWORD error = 0;
    char text[1024];
    DWORD size = sizeof text;
    if (!InternetGetLastResponseInfoA(&error, text, &size) || size == 0)
        return false;
    return text[0] == '4' || text[0] == '5';
}

} // namespace

WinInetFtpConnection::WinInetFtpConnection(std::shared_ptr<WinInetContext> context, const std::string& server)
    : context(std::move(context)), server(server)
{
    const WinInetServer address = WinInetServer::parse(server);
    // Logs in (anonymously) before it returns; the session's time-outs bound it.
    HINTERNET handle = InternetConnectA(this->context->session(), address.host.c_str(),
                                        address.port ? address.port : INTERNET_DEFAULT_FTP_PORT, nullptr, nullptr,
                                        INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 1);
    if (!handle) {
        const DWORD error = GetLastError();
        this->context->cancelCheck(server);
        throw wininetFailure(error, "ftp://" + server);
    }
    connection.reset(handle);
    this->context->applyTimeouts(handle);
}

WinInetFtpConnection::~WinInetFtpConnection()
{
    close();
}

bool WinInetFtpConnection::setCurrentDirectory(const std::string& directory)
{
    if (!connection || directory.empty())
        return false;
    bool closedByWatchdog = false;
    try {
        context->bounded(connection.get(), "changing to " + directory + " on " + server, closedByWatchdog,
                         [&] { return FtpSetCurrentDirectoryA(connection.get(), directory.c_str()); });
    } catch (const CInternetException&) {
        if (closedByWatchdog)
            connection.forget();
        return false;
    }
    return true;
}

HINTERNET WinInetFtpConnection::open(const std::string& remoteName)
{
    if (!connection)
        throw CInternetException(internetError::ftpDropped, "The FTP connection is closed (" + server + ")");
    HINTERNET file = nullptr;
    bool closedByWatchdog = false;
    try {
        context->bounded(connection.get(), "opening " + remoteName + " on " + server, closedByWatchdog, [&] {
            file = FtpOpenFileA(connection.get(), remoteName.c_str(), GENERIC_READ,
                                FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 1);
            return file != nullptr;
        });
    } catch (const CInternetException&) {
        if (closedByWatchdog)
            connection.forget();
        throw;
    }
    return file;
}

bool WinInetFtpConnection::fetchFile(const std::string& remoteName, const std::string& localName,
                                     int64_t maxBytes)
{
    // FtpOpenFileA and a bounded read loop rather than FtpGetFileA: FtpGetFileA
    // cannot be bounded by the time-out nor by maxBytes, and it would replace
    // the local file before the remote one is known to exist.
    std::unique_ptr<WinInetRemoteFile> remote;
    try {
        remote = std::make_unique<WinInetRemoteFile>(context, open(remoteName), "ftp://" + server + "/" + remoteName);
    } catch (const CInternetException&) {
        return false;
    }
    if (!copyBounded(*remote, localName, maxBytes))
        return false;
    remote->close();
    return !lastReplyFailed();
}

std::unique_ptr<RemoteFile> WinInetFtpConnection::openFile(const std::string& remoteName)
{
    return std::make_unique<WinInetRemoteFile>(context, open(remoteName), "ftp://" + server + "/" + remoteName);
}

void WinInetFtpConnection::close()
{
    connection.close();
}

} // namespace platform
