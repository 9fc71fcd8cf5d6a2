#include "CurlFtpConnection.h"

#include "CurlRemoteFile.h"
#include "CurlTransfer.h"
#include "ServerName.h"
#include "platform/PercentEncoding.h"

namespace platform {
namespace {

CInternetException closedConnection(const std::string& server)
{
    return CInternetException(internetError::ftpDropped, "The FTP connection is closed (" + server + ")");
}

} // namespace

CurlFtpConnection::CurlFtpConnection(const CurlSettings& settings, const std::string& server)
    : settings(settings), server(server), multi(std::make_shared<CurlMulti>())
{
    ServerName::check(server);
    CurlTransfer login(multi, settings, url({}, ""), "ftp", server);
    curl_easy_setopt(login.easy(), CURLOPT_NOBODY, 1L);
    CURLcode result = login.runToEnd();
    if (result != CURLE_OK)
        throw login.failure(result);
}

CurlFtpConnection::~CurlFtpConnection()
{
    close();
}

std::string CurlFtpConnection::url(const std::vector<std::string>& directories, const std::string& name) const
{
    // Every argument goes as one escaped segment, "/" and ";" included, so
    // that curl sends the text back whole in one command ("RETR a\b", "CWD x/y").
    std::string text = "ftp://" + server + "/";
    for (const auto& directory : directories)
        text += percentEncode(directory, pathSegmentEncoding) + "/";
    return text + percentEncode(name, pathSegmentEncoding);
}

bool CurlFtpConnection::setCurrentDirectory(const std::string& directory)
{
    if (!multi || directory.empty())
        return false;
    std::vector<std::string> candidate;
    if (directory[0] != '/')
        candidate = directories;
    candidate.push_back(directory);
    try {
        // No transfer: curl logs in if needed and changes into the directories.
        CurlTransfer probe(multi, settings, url(candidate, ""), "ftp", server);
        curl_easy_setopt(probe.easy(), CURLOPT_NOBODY, 1L);
        if (probe.runToEnd() != CURLE_OK)
            return false;
    } catch (const CInternetException&) {
        return false;
    }
    directories = std::move(candidate);
    return true;
}

bool CurlFtpConnection::fetchFile(const std::string& remoteName, const std::string& localName, int64_t maxBytes)
{
    if (!multi)
        return false;
    std::unique_ptr<CurlTransfer> transfer;
    try {
        transfer = std::make_unique<CurlTransfer>(multi, settings, url(directories, remoteName), "ftp", server);
        transfer->waitForAnswer();
    } catch (const CInternetException&) {
        return false;
    }
    // Only now that the remote file is known to exist is the local one replaced.
    CurlRemoteFile remote(std::move(transfer));
    return copyBounded(remote, localName, maxBytes);
}

std::unique_ptr<RemoteFile> CurlFtpConnection::openFile(const std::string& remoteName)
{
    if (!multi)
        throw closedConnection(server);
    auto transfer =
        std::make_unique<CurlTransfer>(multi, settings, url(directories, remoteName), "ftp", server);
    transfer->waitForAnswer();
    return std::make_unique<CurlRemoteFile>(std::move(transfer));
}

void CurlFtpConnection::close()
{
    // Files still open keep the multi handle, and so their connection, alive.
    multi.reset();
}

} // namespace platform
