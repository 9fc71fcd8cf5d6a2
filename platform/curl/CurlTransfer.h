// One libcurl transfer read pull-style: curl fills a buffer of ours while we
// drive the multi handle, and reads are copies out of that buffer.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <map>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "CurlMulti.h"
#include "CurlSettings.h"
#include "platform/Exceptions.h"
#include "platform/SpeedFloor.h"

namespace platform {

class CurlTransfer {
public:
    // scheme is "http" or "ftp"; host names the server in error texts.
    CurlTransfer(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings, const std::string& url,
                 const std::string& scheme, const std::string& host);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    // For options of this transfer only, before start().
    CURL* easy() { return handle; }

    // Asks that nothing between us and the HTTP server answer with a stored
    // copy (request headers); before start().
    void bypassCaches();
    // One more request header line; before start().
    void addHeader(const std::string& line);

    void start();
    // Drives the transfer until the answer has begun: the end of the HTTP
    // head, the first data or the end. Raises CInternetException when the
    // transfer failed before any of that.
    void waitForAnswer();
    // Drives the transfer to its end, keeping no data; answers its outcome.
    CURLcode runToEnd();
    // Up to max bytes; 0 at the end. Data received before a failure is
    // delivered first; the failure raises CInternetException afterwards.
    size_t read(void* buffer, size_t max);
    // Ends the transfer, aborting it when it has not finished.
    void close();

    // The status line of the last HTTP answer head.
    bool hasStatus() const { return statusSeen; }
    int statusCode() const { return answerCode; }
    const std::string& statusText() const { return answerText; }
    // A header of the last HTTP answer head (name in any case); false when it has none.
    bool header(const std::string& name, std::string& value) const;

    CInternetException failure(CURLcode code) const;

private:
    static size_t onData(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    // One round of driving; answers whether the transfer has ended. A wait
    // with nothing received for the time-out ends it as timed out (curl's
    // own low-speed check averages over seconds and reacts late after a
    // burst), and so does a whole time-out of waiting that brought less than
    // the floor rate: a trickle must not hold the caller for ever.
    bool pump();
    void idle();
    void beginWaiting() { lastActivity = std::chrono::steady_clock::now(); }
    size_t buffered() const { return received.size() - readPos; }

    std::shared_ptr<CurlMulti> multi;
    CurlSettings settings;
    CURL* handle = nullptr;
    curl_slist* requestHeaders = nullptr;
    bool cachesBypassed = false;
    std::string host;
    int timeoutSeconds;
    SpeedFloor floor;
    std::chrono::steady_clock::time_point lastActivity;
    std::string url;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool started = false;
    bool attached = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    bool paused = false;
    bool headComplete = false;
    bool statusSeen = false;
    int answerCode = 0;
    std::string answerText;
    std::map<std::string, std::string> answerHeaders; // names in lower case
    std::vector<char> received;
    size_t readPos = 0;
};

} // namespace platform
