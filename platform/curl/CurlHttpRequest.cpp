#include "CurlHttpRequest.h"

namespace platform {

CurlHttpRequest::CurlHttpRequest(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings,
                                 const std::string& url, const std::string& host)
    : transfer_(std::make_unique<CurlTransfer>(std::move(multi), settings, url, "http", host))
{
    curl_easy_setopt(transfer_->easy(), CURLOPT_HTTPGET, 1L);
    transfer_->bypassCaches();
}

bool CurlHttpRequest::send()
{
    if (!transfer_ || sent_)
        return false;
    sent_ = true;
    transfer_->waitForAnswer();
    return true;
}

bool CurlHttpRequest::queryStatusText(std::string& text)
{
    if (!transfer_ || !transfer_->hasStatus())
        return false;
    text = transfer_->statusText();
    return true;
}

int CurlHttpRequest::statusCode() const
{
    return transfer_ && transfer_->hasStatus() ? transfer_->statusCode() : 0;
}

size_t CurlHttpRequest::read(void* buffer, size_t max)
{
    return transfer_ ? transfer_->read(buffer, max) : 0;
}

void CurlHttpRequest::close()
{
    if (transfer_)
        transfer_->close();
}

} // namespace platform
