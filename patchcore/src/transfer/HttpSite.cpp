#include "patchcore/HttpSite.h"

#include "ResumeState.h"
#include "patchcore/UnsignedNumber.h"
#include "platform/File.h"
#include "platform/PercentEncoding.h"

namespace {

// A Retry-After in seconds; its date form is left to the client's own pause.
// At most nine digits, leading zeros among them.
std::optional<int> parseRetryAfter(const std::string& text)
{
    if (text.size() > 9)
        return std::nullopt;
    const std::optional<uint64_t> seconds = UnsignedNumber::parse(text, 0, 999'999'999);
    if (!seconds)
        return std::nullopt;
    return static_cast<int>(*seconds);
}

// True when a Content-Range ("bytes 100-199/200") starts at offset.
bool rangeStartsAt(const std::string& contentRange, int64_t offset)
{
    const std::string start = "bytes " + std::to_string(offset) + "-";
    return contentRange.compare(0, start.size(), start) == 0;
}

const std::string secureScheme = "https://";

} // namespace

HttpSite::HttpSite(const std::string& server, const ConnectionMode& mode, int timeoutSeconds,
                   const std::atomic<bool>* cancelled, const std::string& caFile)
    : RemoteSite(mode, timeoutSeconds, cancelled), server(server), mode(mode), timeoutSeconds(timeoutSeconds),
      caFile(caFile)
{
    if (isSecure(server))
        connection = session->getHttpsConnection(server.substr(secureScheme.size()), caFile);
    else
        connection = session->getHttpConnection(server);
}

bool HttpSite::isSecure(const std::string& server)
{
    return server.compare(0, secureScheme.size(), secureScheme) == 0;
}

HttpSite::~HttpSite()
{
    connection.reset();
}

void HttpSite::close() {}

bool HttpSite::setDirectory(const std::string& directoryName)
{
    directory = directoryName + "/";
    this->directoryName = directoryName;
    return true;
}

std::unique_ptr<platform::RemoteFile> HttpSite::openFile(const std::string& name)
{
    lastRefusal.clear();
    lastRefusedStatus = 0;
    lastRetryAfter.reset();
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
        lastRefusedStatus = code;
        std::string retryAfter;
        if (request->queryHeader("Retry-After", retryAfter))
            lastRetryAfter = parseRetryAfter(retryAfter);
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

std::string HttpSite::targetOf(const std::string& name) const
{
    std::string objectPath = directory + name;
    if (objectPath.empty() || objectPath[0] != '/')
        objectPath = std::string(1, '/') + objectPath;
    return platform::percentEncode(objectPath, platform::requestTargetEncoding);
}

std::unique_ptr<platform::RemoteFile> HttpSite::openFrom(const std::string& name, int64_t offset,
                                                         const std::string& validator, RangeAnswer& answer)
{
    answer = RangeAnswer{};
    lastRefusal.clear();
    lastRefusedStatus = 0;
    lastRetryAfter.reset();
    std::unique_ptr<platform::HttpRequest> request = connection->openRequest(targetOf(name));
    if (!request)
        return nullptr;
    // Without a validator the rest could belong to a changed file: ask for all of it.
    const bool ranged = offset > 0 && !validator.empty() &&
                        request->addRequestHeader("Range: bytes=" + std::to_string(offset) + "-") &&
                        request->addRequestHeader("If-Range: " + validator);
    if (!request->send()) {
        request->close();
        return nullptr;
    }
    std::string status;
    const bool hasStatus = request->queryStatusText(status);
    const int code = request->statusCode();
    if (ranged && code == 206) {
        std::string contentRange;
        if (!request->queryHeader("Content-Range", contentRange) || !rangeStartsAt(contentRange, offset)) {
            // Some other part than the one asked for: start again from the beginning.
            request->close();
            return openFrom(name, 0, std::string(), answer);
        }
        answer.partial = true;
    } else if (hasStatus && (status != "OK" || code != 200)) {
        // As for openFile: content is a 200 "OK" (or the part asked for).
        request->close();
        lastRefusal = status == "OK" ? std::to_string(code) + " " + status : status;
        answer.refusedStatus = code;
        std::string retryAfter;
        if (request->queryHeader("Retry-After", retryAfter))
            answer.retryAfterSeconds = parseRetryAfter(retryAfter);
        lastRefusedStatus = code;
        lastRetryAfter = answer.retryAfterSeconds;
        return nullptr;
    }
    std::string etag, lastModified;
    request->queryHeader("ETag", etag);
    request->queryHeader("Last-Modified", lastModified);
    answer.validator = ResumeState::validatorOf(etag, lastModified);
    return request;
}

std::unique_ptr<RemoteSite> HttpSite::openAnother(const std::atomic<bool>& stop)
{
    auto another = std::make_unique<HttpSite>(server, mode, timeoutSeconds, &stop, caFile);
    another->setDirectory(directoryName);
    return another;
}
