// A libcurl multi handle shared by the transfers of one connection: its
// connection cache is what lets a later request reuse the TCP connection.
#pragma once

#include <curl/curl.h>

#include <map>

namespace platform {

class CurlMulti {
public:
    CurlMulti();
    ~CurlMulti();
    CurlMulti(const CurlMulti&) = delete;
    CurlMulti& operator=(const CurlMulti&) = delete;

    void add(CURL* easy);
    void remove(CURL* easy);

    // Drives every transfer as far as it can go without waiting.
    void perform();
    // Waits at most milliseconds for activity or one of curl's timers.
    void wait(int milliseconds);
    // True once the transfer has ended; result then holds its outcome.
    bool finished(CURL* easy, CURLcode& result) const;

private:
    CURLM* handle;
    std::map<CURL*, CURLcode> finishedTransfers;
};

} // namespace platform
