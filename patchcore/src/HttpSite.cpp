#include "patchcore/HttpSite.h"

#include "platform/File.h"
#include "platform/PercentEncoding.h"

namespace {

const std::string secureScheme = "https://";

} // namespace

HttpSite::HttpSite(const std::string& server, const ConnectionMode& mode, int timeoutSeconds,
                   const std::atomic<bool>* cancelled, const std::string& caFile)
    : RemoteSite(mode, timeoutSeconds, cancelled)
{
    if (server.compare(0, secureScheme.size(), secureScheme) == 0)
        connection = session->getHttpsConnection(server.substr(secureScheme.size()), caFile);
    else
        connection = session->getHttpConnection(server);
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
    lastRefusal.clear();
    std::string objectPath = directory + name;
    // A request target always starts at the root: "patch/" asks for "/patch/...".
    if (objectPath.empty() || objectPath[0] != '/')
        objectPath = std::string(1, '/') + objectPath;
    // Escaped only where a byte cannot stand in a target, so that "\" and "/"
    // reach the server as the list wrote them.
    std::unique_ptr<platform::HttpRequest> request =
        connection->openRequest(platform::percentEncode(objectPath, platform::requestTargetEncoding));
    if (!request)
        return nullptr;
    if (!request->send()) {
        request->close();
        return nullptr;
    }
    // Content is an answer with status 200 and the phrase "OK": a "404 OK"
    // is a page about the file, not the file.
    std::string status;
    const int code = request->statusCode();
    if (request->queryStatusText(status) && (status != "OK" || code != 200)) {
        request->close();
        lastRefusal = status == "OK" ? std::to_string(code) + " " + status : status;
        return nullptr;
    }
    return request;
}

bool HttpSite::fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes)
{
    std::unique_ptr<platform::RemoteFile> remote = openFile(remoteName);
    if (!remote)
        return false;
    platform::File local;
    // Created afresh: a link put under the name must never lead the download elsewhere.
    local.openOrThrow(localName, platform::File::Access::createFresh);
    char block[256];
    int64_t count = 0;
    for (;;) {
        size_t n = remote->read(block, sizeof block);
        if (n < 1)
            break;
        if (count + static_cast<int64_t>(n) > maxBytes) {
            remote->close();
            local.close();
            return false;
        }
        local.write(block, n);
        count += static_cast<int64_t>(n);
    }
    remote->close();
    local.close();
    return true;
}
