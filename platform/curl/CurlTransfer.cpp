/*
 * Runs one libcurl transfer on a shared multi handle and turns curl's callbacks into blocking
 * reads. Options and headers are set first; then either waitForAnswer() and read() deliver the
 * body, or runToEnd() discards it and returns the result. These loop over pump(), which drives
 * curl and detects the end, a cancel or a stall, and idle(), which sleeps briefly. Meanwhile
 * onHeader() records the status and headers, and onData() fills the buffer that read() empties.
 */
#include "CurlTransfer.h"

#include "CurlError.h"
#include "platform/Internet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// Beyond this much unread data the transfer is paused until the reader catches up.
constexpr size_t pauseThreshold = 4 * 1024 * 1024;
// curl's own timers bound every wait; this only keeps one wait short.
constexpr int waitMilliseconds = 1000;

// The caller waits for the server while this lives: only that time counts
// towards the floor rate.
class Waiting {
public:
    explicit Waiting(SpeedFloor& floor) : floor(floor) { floor.beginWait(std::chrono::steady_clock::now()); }
    ~Waiting() { floor.endWait(std::chrono::steady_clock::now()); }
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    SpeedFloor& floor;
};

} // namespace

CurlTransfer::CurlTransfer(std::shared_ptr<CurlMulti> multi, const CurlSettings& settings,
                           const std::string& url, const std::string& scheme, const std::string& host)
    : multi(std::move(multi)), settings(settings), handle(curl_easy_init()), host(host),
      timeoutSeconds(settings.timeoutSeconds()), floor(std::chrono::seconds(timeoutSeconds)), url(url)
{
    if (!handle)
        throw CInternetException(internetError::internalError, "curl_easy_init failed (" + host + ")");
    try {
        settings.apply(handle, scheme, host);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the handle is freed here.
        curl_easy_cleanup(handle);
        throw;
    }
    // curl keeps pointers to errorBuffer and to this object, so the transfer must stay at one
    // address while the handle exists.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &CurlTransfer::onData);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &CurlTransfer::onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
}

void CurlTransfer::bypassCaches()
{
    if (cachesBypassed)
        return;
    cachesBypassed = true;
    addHeader("Cache-Control: no-cache");
    addHeader("Pragma: no-cache");
}

void CurlTransfer::addHeader(const std::string& line)
{
    // On failure curl returns null and leaves the old list intact, so requestHeaders is replaced
    // only after the check and the destructor can still free it.
    curl_slist* longer = curl_slist_append(requestHeaders, line.c_str());
    if (!longer)
        throw CInternetException(internetError::internalError, "Out of memory (" + host + ")");
    requestHeaders = longer;
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, requestHeaders);
}

bool CurlTransfer::header(const std::string& name, std::string& value) const
{
    std::string key = name;
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto found = answerHeaders.find(key);
    if (found == answerHeaders.end())
        return false;
    value = found->second;
    return true;
}

CurlTransfer::~CurlTransfer()
{
    // The order matters: the handle leaves the multi handle before it is cleaned up, and the
    // header list, which curl does not copy, is freed after the handle that refers to it.
    close();
    curl_easy_cleanup(handle);
    curl_slist_free_all(requestHeaders);
}

void CurlTransfer::start()
{
    if (started)
        return;
    started = true;
    beginWaiting();
    multi->add(handle);
    attached = true;
}

void CurlTransfer::close()
{
    if (attached) {
        multi->remove(handle);
        attached = false;
    }
    // A transfer cut short gets the one error code that read() treats as a quiet end, so reading
    // after close() returns 0 instead of throwing. A transfer that had already ended keeps its
    // result.
    if (started && !done) {
        done = true;
        result = CURLE_ABORTED_BY_CALLBACK;
    }
    received.clear();
    readPos = 0;
}

// Does one round of work without sleeping. True means the transfer has ended, with its outcome in
// result; false means the caller should look at the buffer and call idle() if it is empty.
bool CurlTransfer::pump()
{
    if (done)
        return true;
    // Each wait is short, so a cancel is seen within about a second.
    if (settings.cancelRequested()) {
        close();
        throw CInternetException(internetError::operationCancelled, "The transfer was cancelled");
    }
    if (!attached)
        start();
    multi->perform();
    if (multi->finished(handle, result)) {
        done = true;
        // The result was copied just before, since remove() also erases it from the multi handle's
        // map.
        multi->remove(handle);
        attached = false;
        return true;
    }
    // With unread data at hand nobody is waiting for the server, so neither time limit is judged.
    if (buffered() > 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastActivity >= std::chrono::seconds(timeoutSeconds)) {
        // curlException() prefers this buffer to curl's general text, so the caller learns which
        // limit was broken.
        std::snprintf(errorBuffer, sizeof errorBuffer, "Operation timed out: nothing received for %d seconds",
                      timeoutSeconds);
    } else if (floor.stalled(now)) {
        std::snprintf(errorBuffer, sizeof errorBuffer,
                      "Operation timed out: less than %lld bytes a second for %d seconds",
                      static_cast<long long>(SpeedFloor::defaultBytesPerSecond), timeoutSeconds);
    } else {
        return false;
    }
    multi->remove(handle);
    attached = false;
    done = true;
    result = CURLE_OPERATION_TIMEDOUT;
    return true;
}

void CurlTransfer::idle()
{
    auto waited = std::chrono::steady_clock::now() - lastActivity;
    auto left = std::chrono::seconds(timeoutSeconds) - waited;
    // The extra millisecond makes up for the cast rounding down, so that the limit has passed on
    // waking. With 300 ms left the wait is 301 ms; with 5 seconds left it is cut to 1000 ms.
    long ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    multi->wait(static_cast<int>(std::clamp(ms, 1L, static_cast<long>(waitMilliseconds))));
}

void CurlTransfer::waitForAnswer()
{
    start();
    beginWaiting();
    Waiting waiting(floor);
    for (;;) {
        bool ended = pump();
        // Body data counts as an answer too, because only an HTTP head sets headComplete and an
        // FTP file has none. If the transfer failed after delivering data, this returns normally
        // and read() throws once that data is used up.
        if (headComplete || buffered() > 0)
            return;
        if (ended) {
            if (result != CURLE_OK)
                throw failure(result);
            return;
        }
        idle();
    }
}

CURLcode CurlTransfer::runToEnd()
{
    start();
    beginWaiting();
    Waiting waiting(floor);
    while (!pump()) {
        // Dropping the body each round keeps the buffer from reaching the pause threshold, and
        // lets pump() judge the time limits, which it skips while data is unread.
        received.clear();
        readPos = 0;
        idle();
    }
    received.clear();
    readPos = 0;
    return result;
}

size_t CurlTransfer::read(void* buffer, size_t max)
{
    if (!started || max == 0)
        return 0;
    if (buffered() == 0)
        beginWaiting();
    Waiting waiting(floor);
    while (buffered() == 0) {
        // Reached only with an empty buffer, so data received before a failure is handed out
        // before the exception.
        if (done) {
            if (result != CURLE_OK && result != CURLE_ABORTED_BY_CALLBACK)
                throw failure(result);
            return 0;
        }
        if (paused) {
            paused = false;
            // curl may call onData() from inside this call with the data it held back, so the
            // buffer is checked again before pumping.
            curl_easy_pause(handle, CURLPAUSE_CONT);
            if (buffered() > 0)
                break;
        }
        if (!pump() && buffered() == 0)
            idle();
    }
    // Returns what is there rather than filling the buffer: with 100 bytes waiting and max 4096,
    // the result is 100.
    size_t n = std::min(max, buffered());
    std::memcpy(buffer, received.data() + readPos, n);
    readPos += n;
    if (readPos == received.size()) {
        received.clear();
        readPos = 0;
    }
    return n;
}

CInternetException CurlTransfer::failure(CURLcode code) const
{
    CInternetException exception = curlException(code, errorBuffer, host);
    if (code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE ||
        code == CURLE_SSL_CONNECT_ERROR || code == CURLE_SSL_CERTPROBLEM) {
        // The certificate check's own result tells apart failures that share one curl code, such
        // as an expired certificate and an unknown authority.
        long verifyResult = 0;
        curl_easy_getinfo(handle, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        int number = certificateErrorCode(code, verifyResult);
        return CInternetException(number, (number == internetError::secureChannelError
                                               ? "No secure connection could be made: "
                                               : "The server's certificate was refused: ") +
                                              exception.getErrorMessage());
    }
    return exception;
}

size_t CurlTransfer::onData(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    // When paused, curl keeps this chunk and delivers it again later, so it is neither stored nor
    // counted here. The test comes before the insert, so the buffer can exceed the threshold by up
    // to one chunk.
    if (transfer->buffered() >= pauseThreshold) {
        transfer->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (transfer->readPos > 0 && transfer->readPos == transfer->received.size()) {
        transfer->received.clear();
        transfer->readPos = 0;
    }
    transfer->received.insert(transfer->received.end(), data, data + n);
    transfer->floor.add(n);
    transfer->beginWaiting();
    return n;
}

size_t CurlTransfer::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<CurlTransfer*>(self);
    size_t n = size * count;
    // Header bytes count as progress as well, so a server still sending its head is not taken for
    // silent.
    transfer->floor.add(n);
    transfer->beginWaiting();
    std::string line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    if (line.rfind("HTTP/", 0) == 0) {
        // "HTTP/1.1 200 OK": the phrase is whatever follows the code, exactly.
        transfer->headComplete = false;
        // Each status line starts a new answer: what an earlier one left, such as an interim 100,
        // is cleared, and its headers do not mix with the final ones.
        transfer->statusSeen = true;
        transfer->answerCode = 0;
        transfer->answerText.clear();
        transfer->answerHeaders.clear();
        size_t space = line.find(' ');
        if (space != std::string::npos) {
            // In "HTTP/1.1 404 Not Found" the spaces at 8 and 12 enclose "404", and the text is
            // "Not Found". Without a second space the text stays empty.
            size_t codeEnd = line.find(' ', space + 1);
            std::string code = line.substr(space + 1, codeEnd == std::string::npos ? std::string::npos
                                                                                   : codeEnd - space - 1);
            transfer->answerCode = std::atoi(code.c_str());
            if (codeEnd != std::string::npos)
                transfer->answerText = line.substr(codeEnd + 1);
        }
    } else if (line.empty() && transfer->statusSeen && transfer->answerCode >= 200) {
        // An empty line also ends an interim 1xx head, which the test for 200 and above keeps from
        // passing as the answer.
        transfer->headComplete = true;
    } else if (size_t colon = line.find(':'); colon != std::string::npos && colon > 0) {
        std::string key = line.substr(0, colon);
        for (char& c : key)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        size_t begin = line.find_first_not_of(" \t", colon + 1);
        size_t end = line.find_last_not_of(" \t");
        // Keys are in lower case to match header(). Blanks around the value are dropped, a blank
        // value is stored as empty, and a repeated header replaces the earlier one.
        transfer->answerHeaders[key] =
            begin == std::string::npos ? std::string() : line.substr(begin, end - begin + 1);
    }
    return n;
}

} // namespace platform
