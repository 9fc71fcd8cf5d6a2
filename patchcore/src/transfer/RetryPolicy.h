// When a failed transfer is tried again and how long it waits first: a failure
// that may pass (a dropped or refused connection, a busy server) is retried a
// few times with a growing, jittered pause; a refusal that will not pass ends
// the transfer at once.
#pragma once

#include <atomic>
#include <chrono>
#include <optional>
#include <random>
#include <string>

class RetryPolicy {
public:
    static constexpr int maxRetries = 3;
    static constexpr std::chrono::milliseconds firstDelay{1000};
    static constexpr std::chrono::milliseconds delayCap{8000};

    // retryAfterBound bounds how long a server's Retry-After may hold the run.
    explicit RetryPolicy(std::chrono::seconds retryAfterBound = std::chrono::seconds(30));

    // An internet error that may pass: a connection refused, reset or broken,
    // and a server that stopped answering, before the first byte of its
    // answer as well as after.
    static bool isTransientError(int internetErrorCode);
    // An HTTP status that may pass: 408, 429 and every 5xx.
    static bool isTransientStatus(int statusCode);

    // The pause before retry number retry (1 for the first): firstDelay doubled
    // per retry, capped, the upper half of it random, so clients that failed
    // together do not return together. A server's Retry-After (in seconds)
    // replaces it, up to the bound.
    std::chrono::milliseconds delayBefore(int retry, std::optional<int> retryAfterSeconds);

    // What the status line says before attempt number attempt of attempts
    // ("Retrying... (attempt 2 of 4)").
    static std::string retryingStatus(int attempt, int attempts);

    // Sleeps for delay, in short steps; false as soon as cancelled is set.
    static bool pause(std::chrono::milliseconds delay, const std::atomic<bool>& cancelled);

private:
    std::chrono::seconds retryAfterBound;
    std::minstd_rand random;
};
