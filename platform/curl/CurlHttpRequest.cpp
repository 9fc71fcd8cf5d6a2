/*
 * Runs one GET over a CurlTransfer of its own. Headers are added first, send() then waits for the
 * answer, and the status, headers and body are read from the same transfer.
 */
#include "CurlHttpRequest.h"

namespace platform {

CurlHttpRequest::CurlHttpRequest(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings,
                                 const std::string& url, const std::string& host, const std::string& scheme)
    : transfer(std::make_unique<CurlTransfer>(std::move(multi), settings, url, scheme, host))
{
    curl_easy_setopt(transfer->easy(), CURLOPT_HTTPGET, 1L);
    transfer->bypassCaches();
}

bool CurlHttpRequest::addRequestHeader(const std::string& line)
{
    if (!transfer || sent)
        return false;
    transfer->addHeader(line);
    return true;
}

bool CurlHttpRequest::queryHeader(const std::string& name, std::string& value)
{
    return transfer && transfer->header(name, value);
}

bool CurlHttpRequest::send()
{
    if (!transfer || sent)
        return false;
    // Set before the wait, so a request whose send() threw cannot be sent again.
    sent = true;
    transfer->waitForAnswer();
    return true;
}

bool CurlHttpRequest::queryStatusText(std::string& text)
{
    if (!transfer || !transfer->hasStatus())
        return false;
    text = transfer->statusText();
    return true;
}

int CurlHttpRequest::statusCode() const
{
    // 0 stands for no status line received yet.
    return transfer && transfer->hasStatus() ? transfer->statusCode() : 0;
}

size_t CurlHttpRequest::read(void* buffer, size_t max)
{
    return transfer ? transfer->read(buffer, max) : 0;
}

void CurlHttpRequest::close()
{
    // The transfer is closed but not destroyed, so headers already received can still be queried.
    if (transfer)
        transfer->close();
}

} // namespace platform
