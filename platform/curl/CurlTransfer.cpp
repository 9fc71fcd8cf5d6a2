#include "CurlTransfer.h"

#include "CurlError.h"
#include "platform/Internet.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Beyond this much unread data the transfer is paused until the reader catches up.
constexpr size_t pauseThreshold = 4 * 1024 * 1024;
// curl's own timers bound every wait; this only keeps one wait short.
constexpr int waitMilliseconds = 1000;

} // namespace

CurlTransfer::CurlTransfer(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings,
                           const std::string& url, const std::string& scheme, const std::string& host)
    : multi_(std::move(multi)), settings_(settings), easy_(curl_easy_init()), host_(host),
      timeoutSeconds_(settings.timeoutSeconds()), url_(url)
{
    if (!easy_)
        throw CInternetException(internetError::internalError, "curl_easy_init failed (" + host + ")");
    try {
        settings.apply(easy_, scheme, host);
    } catch (...) {
        curl_easy_cleanup(easy_);
        throw;
    }
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::onData);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
}

void CurlTransfer::bypassCaches()
{
    if (headers_)
        return;
    for (const char* header : {"Cache-Control: no-cache", "Pragma: no-cache"}) {
        curl_slist* longer = curl_slist_append(headers_, header);
        if (!longer)
            throw CInternetException(internetError::internalError, "Out of memory (" + host_ + ")");
        headers_ = longer;
    }
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
}

CurlTransfer::~CurlTransfer()
{
    close();
    curl_easy_cleanup(easy_);
    curl_slist_free_all(headers_);
}

void CurlTransfer::start()
{
    if (started_)
        return;
    started_ = true;
    beginWaiting();
    multi_->add(easy_);
    attached_ = true;
}

void CurlTransfer::close()
{
    if (attached_) {
        multi_->remove(easy_);
        attached_ = false;
    }
    if (started_ && !done_) {
        done_ = true;
        result_ = CURLE_ABORTED_BY_CALLBACK;
    }
    buffer_.clear();
    readPos_ = 0;
}

bool CurlTransfer::pump()
{
    if (done_)
        return true;
    // Each wait is short, so a cancel is seen within about a second.
    if (settings_.cancelRequested()) {
        close();
        throw CInternetException(internetError::operationCancelled, "The transfer was cancelled");
    }
    if (!attached_)
        start();
    multi_->perform();
    if (multi_->finished(easy_, result_)) {
        done_ = true;
        multi_->remove(easy_);
        attached_ = false;
        return true;
    }
    if (buffered() == 0 &&
        std::chrono::steady_clock::now() - lastActivity_ >= std::chrono::seconds(timeoutSeconds_)) {
        multi_->remove(easy_);
        attached_ = false;
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(errorBuffer_, sizeof errorBuffer_,
                      "Operation timed out: nothing received for %d seconds", timeoutSeconds_);
        return true;
    }
    return false;
}

void CurlTransfer::idle()
{
    auto waited = std::chrono::steady_clock::now() - lastActivity_;
    auto left = std::chrono::seconds(timeoutSeconds_) - waited;
    long ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    multi_->wait(static_cast<int>(std::clamp(ms, 1L, static_cast<long>(waitMilliseconds))));
}

void CurlTransfer::waitForAnswer()
{
    start();
    beginWaiting();
    for (;;) {
        bool ended = pump();
        if (headComplete_ || buffered() > 0)
            return;
        if (ended) {
            if (result_ != CURLE_OK)
                throw failure(result_);
            return;
        }
        idle();
    }
}

CURLcode CurlTransfer::runToEnd()
{
    start();
    beginWaiting();
    while (!pump()) {
        buffer_.clear();
        readPos_ = 0;
        idle();
    }
    buffer_.clear();
    readPos_ = 0;
    return result_;
}

size_t CurlTransfer::read(void* buffer, size_t max)
{
    if (!started_ || max == 0)
        return 0;
    if (buffered() == 0)
        beginWaiting();
    while (buffered() == 0) {
        if (done_) {
            if (result_ != CURLE_OK && result_ != CURLE_ABORTED_BY_CALLBACK)
                throw failure(result_);
            return 0;
        }
        if (paused_) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
            if (buffered() > 0)
                break;
        }
        if (!pump() && buffered() == 0)
            idle();
    }
    size_t n = std::min(max, buffered());
    std::memcpy(buffer, buffer_.data() + readPos_, n);
    readPos_ += n;
    if (readPos_ == buffer_.size()) {
        buffer_.clear();
        readPos_ = 0;
    }
    return n;
}

CInternetException CurlTransfer::failure(CURLcode code) const
{
    return curlException(code, errorBuffer_, host_);
}

size_t CurlTransfer::onData(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    if (transfer->buffered() >= pauseThreshold) {
        transfer->paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (transfer->readPos_ > 0 && transfer->readPos_ == transfer->buffer_.size()) {
        transfer->buffer_.clear();
        transfer->readPos_ = 0;
    }
    transfer->buffer_.insert(transfer->buffer_.end(), data, data + n);
    transfer->beginWaiting();
    return n;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    transfer->beginWaiting();
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 200 OK": the phrase is whatever follows the code, exactly.
        transfer->headComplete_ = false;
        transfer->hasStatus_ = true;
        transfer->statusCode_ = 0;
        transfer->statusText_.clear();
        size_t space = line.find(' ');
        if (space != std::string::npos) {
            size_t codeEnd = line.find(' ', space + 1);
            std::string code = line.substr(space + 1, codeEnd == std::string::npos ? std::string::npos
                                                                                   : codeEnd - space - 1);
            transfer->statusCode_ = std::atoi(code.c_str());
            if (codeEnd != std::string::npos)
                transfer->statusText_ = line.substr(codeEnd + 1);
        }
    } else if (line.empty() && transfer->hasStatus_ && transfer->statusCode_ >= 200) {
        transfer->headComplete_ = true;
    }
    return n;
}

} // namespace platform
