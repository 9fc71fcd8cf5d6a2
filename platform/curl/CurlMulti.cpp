/*
 * Drives the transfers attached to one multi handle and remembers how each ended. perform()
 * collects curl's completion messages into a map, where finished() looks up a transfer's result
 * until remove() or a new add() erases it.
 */
#include "CurlMulti.h"

#include "platform/Exceptions.h"
#include "platform/Internet.h"

namespace platform {

CurlMulti::CurlMulti() : handle(curl_multi_init())
{
    if (!handle)
        throw CInternetException(internetError::internalError, "curl_multi_init failed");
}

CurlMulti::~CurlMulti()
{
    curl_multi_cleanup(handle);
}

void CurlMulti::add(CURL* easy)
{
    finishedTransfers.erase(easy);
    CURLMcode code = curl_multi_add_handle(handle, easy);
    if (code != CURLM_OK)
        throw CInternetException(internetError::internalError, curl_multi_strerror(code));
}

void CurlMulti::remove(CURL* easy)
{
    curl_multi_remove_handle(handle, easy);
    finishedTransfers.erase(easy);
}

void CurlMulti::perform()
{
    int running = 0;
    curl_multi_perform(handle, &running);
    int queued = 0;
    // The messages may concern other transfers than the caller's, and curl hands each out once, so
    // every result is stored for its owner to find.
    while (CURLMsg* message = curl_multi_info_read(handle, &queued)) {
        if (message->msg == CURLMSG_DONE)
            finishedTransfers[message->easy_handle] = message->data.result;
    }
}

void CurlMulti::wait(int milliseconds)
{
    // Unlike curl_multi_wait, this also sleeps when there is no socket to watch.
    curl_multi_poll(handle, nullptr, 0, milliseconds, nullptr);
}

bool CurlMulti::finished(CURL* easy, CURLcode& result) const
{
    auto it = finishedTransfers.find(easy);
    if (it == finishedTransfers.end())
        return false;
    result = it->second;
    return true;
}

} // namespace platform
