#include "CurlMulti.h"

#include "platform/Exceptions.h"
#include "platform/Internet.h"

namespace platform {

CurlMulti::CurlMulti() : multi_(curl_multi_init())
{
    if (!multi_)
        throw CInternetException(internetError::internalError, "curl_multi_init failed");
}

CurlMulti::~CurlMulti()
{
    curl_multi_cleanup(multi_);
}

void CurlMulti::add(CURL* easy)
{
    finished_.erase(easy);
    CURLMcode code = curl_multi_add_handle(multi_, easy);
    if (code != CURLM_OK)
        throw CInternetException(internetError::internalError, curl_multi_strerror(code));
}

void CurlMulti::remove(CURL* easy)
{
    curl_multi_remove_handle(multi_, easy);
    finished_.erase(easy);
}

void CurlMulti::perform()
{
    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE)
            finished_[message->easy_handle] = message->data.result;
    }
}

void CurlMulti::wait(int milliseconds)
{
    curl_multi_poll(multi_, nullptr, 0, milliseconds, nullptr);
}

bool CurlMulti::finished(CURL* easy, CURLcode& result) const
{
    auto it = finished_.find(easy);
    if (it == finished_.end())
        return false;
    result = it->second;
    return true;
}

} // namespace platform
