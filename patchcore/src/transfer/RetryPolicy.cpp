/*
 * Sorts failures into passing and lasting ones, computes the pause before the next try and sleeps
 * through it while watching for cancellation. Callers ask for the classification first, then hand
 * the result of delayBefore to pause.
 */
#include "RetryPolicy.h"

#include <algorithm>
#include <thread>

#include "platform/Internet.h"

RetryPolicy::RetryPolicy(std::chrono::seconds retryAfterBound)
    : retryAfterBound(retryAfterBound),
      random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

bool RetryPolicy::isTransientError(int internetErrorCode)
{
    namespace e = platform::internetError;
    switch (internetErrorCode) {
    case e::timeout:
    case e::cannotConnect:
    case e::connectionAborted:
    case e::connectionReset:
        return true;
    default:
        return false;
    }
}

bool RetryPolicy::isTransientStatus(int statusCode)
{
    return statusCode == 408 || statusCode == 429 || (statusCode >= 500 && statusCode <= 599);
}

std::chrono::milliseconds RetryPolicy::delayBefore(int retry, std::optional<int> retryAfterSeconds)
{
    using std::chrono::milliseconds;
    // With a bound of 30 s, a requested 120 becomes 30 s; 0 means no wait, and a negative value
    // falls through to the computed pause.
    if (retryAfterSeconds && *retryAfterSeconds >= 0)
        return std::min<milliseconds>(std::chrono::seconds(*retryAfterSeconds), retryAfterBound);
    milliseconds full = firstDelay;
    // Stopping at the cap also keeps a large retry number from overflowing the doubling.
    for (int i = 1; i < retry && full < delayCap; ++i)
        full *= 2;
    full = std::min(full, delayCap);
    std::uniform_int_distribution<long long> half(0, full.count() / 2);
    // For retry 3, full is 4000 ms and the result lies between 2000 and 4000 ms.
    return milliseconds(full.count() - full.count() / 2 + half(random));
}

std::string RetryPolicy::retryingStatus(int attempt, int attempts)
{
    return "Retrying... (attempt " + std::to_string(attempt) + " of " + std::to_string(attempts) + ")";
}

bool RetryPolicy::pause(std::chrono::milliseconds delay, const std::atomic<bool>& cancelled)
{
    const auto until = std::chrono::steady_clock::now() + delay;
    // The flag is tested before the clock, so a cancelled run gets false even for a zero delay.
    while (!cancelled.load()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now,
                                                                                  std::chrono::milliseconds(50)));
    }
    return false;
}
