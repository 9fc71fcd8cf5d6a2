/*
 * Prepares a WinINet session and turns failed calls on it into CInternetException. The constructor
 * fixes the time-out that both the handles and the watchdog use. bounded() passes a failed call's
 * error, outcome and duration to raise(), which picks the code to report; cancelCheck() makes the
 * cancel test alone, for calls made outside bounded().
 */
#include "WinInetContext.h"

#include "WinInetError.h"
#include "platform/Internet.h"

namespace platform {
namespace {

// What wine answers where Windows answers 12002 (a Winsock WSAETIMEDOUT).
constexpr unsigned long winsockTimedOut = 10060;

} // namespace

WinInetContext::WinInetContext(HINTERNET session, int timeoutSeconds, const std::atomic<bool>* cancelled)
    : sessionHandle(session), timeout(timeoutSeconds > 0 ? timeoutSeconds : defaultNetworkTimeoutSeconds),
      watchdog(cancelled)
{
    applyTimeouts(session);
    // Never decode: a gzip copy labelled Content-Encoding: gzip must arrive as
    // the bytes the server holds (it is inflated by the engine, on purpose).
    BOOL decoding = FALSE;
    InternetSetOptionA(session, INTERNET_OPTION_HTTP_DECODING, &decoding, sizeof decoding);
}

void WinInetContext::applyTimeouts(HINTERNET handle) const
{
    // The options take milliseconds: a time-out of 30 becomes 30000.
    DWORD milliseconds = static_cast<DWORD>(timeout) * 1000;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                         INTERNET_OPTION_DATA_SEND_TIMEOUT, INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

void WinInetContext::raise(unsigned long error, WinInetWatchdog::Outcome outcome,
                           std::chrono::steady_clock::duration elapsed, const std::string& what) const
{
    // Cancelling is tested first, so a cancelled call is not reported as a time-out, however long
    // it ran.
    if (outcome == WinInetWatchdog::Outcome::cancelled || watchdog.cancelRequested())
        throw CInternetException(internetError::operationCancelled, "The transfer was cancelled (" + what + ")");
    // Half a second of slack: with a time-out of 30, a 12030 after 29.5 seconds counts as a
    // time-out, while one after 3 seconds keeps its own number.
    const bool outlived = elapsed >= std::chrono::seconds(timeout) - std::chrono::milliseconds(500);
    if (outcome == WinInetWatchdog::Outcome::timedOut || error == internetError::timeout ||
        (outlived && (error == internetError::connectionAborted || error == winsockTimedOut ||
                      error == internetError::operationCancelled)))
        throw wininetFailure(internetError::timeout, what);
    // A failed call can leave GetLastError at 0, which would read as success.
    throw wininetFailure(error ? error : internetError::internalError, what);
}

void WinInetContext::cancelCheck(const std::string& what) const
{
    if (watchdog.cancelRequested())
        throw CInternetException(internetError::operationCancelled, "The transfer was cancelled (" + what + ")");
}

} // namespace platform
