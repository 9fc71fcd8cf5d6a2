// The internet client: sessions, HTTP and FTP connections, remote files and
// URL opening. Every failure of the network raises CInternetException.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Exceptions.h"

namespace platform {

// Error numbers, those of the Windows internet client where one fits.
namespace internetError {
constexpr int timeout = 12002;       // the server stopped answering
constexpr int extendedError = 12003; // the server refused the command (e.g. FTP 550)
constexpr int internalError = 12004;
constexpr int invalidUrl = 12005;
constexpr int unrecognizedScheme = 12006;
constexpr int nameNotResolved = 12007;
constexpr int loginFailure = 12015;
constexpr int operationCancelled = 12017;
constexpr int cannotConnect = 12029;
constexpr int connectionAborted = 12030; // the connection broke, or a body ended early
constexpr int connectionReset = 12031;
constexpr int ftpTransferInProgress = 12110;
constexpr int ftpDropped = 12111;
constexpr int invalidServerResponse = 12152;
// The server's certificate was refused: each is an error of its own, never
// a reason to try plain HTTP instead.
constexpr int certificateDateInvalid = 12037; // expired or not yet valid
constexpr int certificateNameInvalid = 12038; // issued for another host name
constexpr int certificateAuthorityInvalid =
    12045; // no trusted authority issued it (self-signed, unknown CA, unreadable CA file)
constexpr int certificateErrors = 12055;  // refused for another reason
constexpr int secureChannelError = 12157; // no TLS connection could be set up
inline bool isCertificateError(int code)
{
    return code == certificateDateInvalid || code == certificateNameInvalid ||
           code == certificateAuthorityInvalid || code == certificateErrors || code == secureChannelError;
}
} // namespace internetError

// How a session reaches its servers; the numbers are the internet client's
// access types. Every backend switches on it without a default, so a new one
// fails to build where it is not handled.
enum class AccessType : int {
    preconfig = 0, // the system's settings (the standard proxy environment)
    direct = 1,    // no proxy, whatever the environment says
    proxy = 3,     // through the configured proxy; none configured raises
};

constexpr int defaultNetworkTimeoutSeconds = 30;

// A remote file open for reading. Owned by whoever opened it.
class RemoteFile {
public:
    virtual ~RemoteFile() = default;
    // Up to max bytes; 0 at the end. Raises CInternetException.
    virtual size_t read(void* buffer, size_t max) = 0;
    virtual void close() = 0;
};

// An HTTP request; after send() it is readable as the answer's body.
class HttpRequest : public RemoteFile {
public:
    // Adds one header line ("Range: bytes=100-") to the request, before send().
    // False when the backend cannot add headers; the request then goes without it.
    virtual bool addRequestHeader(const std::string& line)
    {
        (void)line;
        return false;
    }
    // Sends the request (no body). True when an answer arrived.
    virtual bool send() = 0;
    // The value of the answer's header name (any case, "ETag"), without the
    // blanks around it. False when the answer has none (or the backend cannot tell).
    virtual bool queryHeader(const std::string& name, std::string& value)
    {
        (void)name;
        (void)value;
        return false;
    }
    // The reason phrase of the answer ("OK" for success). False when there is none.
    virtual bool queryStatusText(std::string& text) = 0;
    virtual int statusCode() const = 0;
};

class HttpConnection {
public:
    virtual ~HttpConnection() = default;
    // A GET request for objectPath (starting with "/"): never served from a
    // cache, the connection reused. Null when no request can be made.
    virtual std::unique_ptr<HttpRequest> openRequest(const std::string& objectPath) = 0;
};

class FtpConnection {
public:
    virtual ~FtpConnection() = default;
    virtual bool setCurrentDirectory(const std::string& directory) = 0;
    // Copies remoteName into localName (binary), overwriting it. True when
    // written whole; false when the transfer failed (what arrived is kept) or
    // passes maxBytes (it stops there, nothing past it written). Errors of the
    // local file raise CFileException.
    virtual bool fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes) = 0;
    // Opens remoteName for reading, binary. Raises CInternetException.
    virtual std::unique_ptr<RemoteFile> openFile(const std::string& remoteName) = 0;
    // Closing twice is harmless.
    virtual void close() = 0;

protected:
    // fetchFile's copy of an opened remote file: localName is created afresh,
    // remote read into it up to maxBytes. False when the transfer fails or
    // passes maxBytes (nothing past it written); local errors raise CFileException.
    static bool copyBounded(RemoteFile& remote, const std::string& localName, int64_t maxBytes);
};

class InternetSession {
public:
    // Opens a session with an access type; timeoutSeconds bounds the
    // connection and every stall. Once cancelled (when given; it must outlive
    // the session) is set, from any thread, every transfer of the session
    // stops within about a second with CInternetException operationCancelled.
    // Raises CInternetException.
    static std::unique_ptr<InternetSession> open(AccessType accessType,
                                                 int timeoutSeconds = defaultNetworkTimeoutSeconds,
                                                 const std::atomic<bool>* cancelled = nullptr);
    virtual ~InternetSession() = default;

    // server is "host" or "host:port". Reaches the server (a name that does not
    // resolve or a refused connection raises CInternetException).
    virtual std::unique_ptr<HttpConnection> getHttpConnection(const std::string& server) = 0;
    // The same over TLS: the server's certificate and host name are checked
    // against the system's trusted authorities, or only against those in
    // caFile (a file of PEM certificates, named as configuration files name
    // files) when it is not empty. A refused certificate raises one of the
    // certificate errors above.
    virtual std::unique_ptr<HttpConnection> getHttpsConnection(const std::string& server,
                                                               const std::string& caFile) = 0;
    // Anonymous, passive. Raises CInternetException.
    virtual std::unique_ptr<FtpConnection> getFtpConnection(const std::string& server) = 0;
    // Opens a URL (the answer is left unread). Raises CInternetException.
    virtual std::unique_ptr<RemoteFile> openUrl(const std::string& url) = 0;
    // Ends the session; connections opened in it must be released before.
    virtual void close() = 0;
};

} // namespace platform
