#include "patchcore/HttpSite.h"

#include "platform/File.h"
#include "platform/MessageBox.h"

namespace {

// The object path as a valid request target naming the same file: bytes that
// cannot stand in a target are percent-encoded, everything else ("\" and "/"
// included) is sent as given.
std::string requestTarget(const std::string& path)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string target;
    target.reserve(path.size());
    for (unsigned char c : path) {
        if (c <= ' ' || c >= 0x7f || c == '%' || c == '#' || c == '?') {
            target += '%';
            target += digits[c >> 4];
            target += digits[c & 15];
        } else {
            target += static_cast<char>(c);
        }
    }
    return target;
}

} // namespace

HttpSite::HttpSite(const std::string& server, const ConnectionMode& mode, int timeoutSeconds)
    : RemoteSite(mode, timeoutSeconds), connection(session->getHttpConnection(server))
{
}

HttpSite::~HttpSite()
{
    connection.reset();
}

void HttpSite::close() {}

bool HttpSite::setDirectory(const std::string& directoryName)
{
    directory = directoryName + "/";
    return true;
}

std::unique_ptr<platform::RemoteFile> HttpSite::openFile(const std::string& name)
{
    std::string objectPath = directory + name;
    // A request target always starts at the root: "patch/" asks for "/patch/...".
    if (objectPath.empty() || objectPath[0] != '/')
        objectPath = std::string(1, '/') + objectPath;
    std::unique_ptr<platform::HttpRequest> request = connection->openRequest(requestTarget(objectPath));
    if (!request)
        return nullptr;
    if (!request->send()) {
        request->close();
        return nullptr;
    }
    std::string status;
    if (request->queryStatusText(status) && status != "OK") {
        std::string text = "Could not open file " + name + ": " + status;
        request->close();
        request.reset();
        platform::messageBox(text);
        return nullptr;
    }
    return request;
}

bool HttpSite::fetchFile(const std::string& remoteName, const std::string& localName)
{
    std::unique_ptr<platform::RemoteFile> remote = openFile(remoteName);
    if (!remote)
        return false;
    platform::File local;
    local.openOrThrow(localName, platform::File::Access::write);
    char block[256];
    for (;;) {
        size_t n = remote->read(block, sizeof block);
        if (n < 1)
            break;
        local.write(block, n);
    }
    remote->close();
    local.close();
    return true;
}
