/*
 * Repeats a site's fetch until it succeeds, fails for good or runs out of tries. A failure arrives
 * either as a false return or as an exception; both kinds, when worth another try, meet in the
 * same pause at the foot of the loop.
 */
#include "ListFetch.h"

#include <optional>

#include "RunCancelled.h"
#include "platform/Exceptions.h"

bool ListFetch::run(const std::string& remoteName, const std::string& localName, int64_t maxBytes,
                    const std::string& status)
{
    for (int retry = 0;; ++retry) {
        std::optional<int> retryAfter;
        try {
            if (site.fetchFile(remoteName, localName, maxBytes)) {
                if (retry > 0)
                    listener.setStatus(status);
                return true;
            }
            // Only a server's answer can pass: a list past its bound, or a
            // refusal without a status (FTP), ends here.
            if (!RetryPolicy::isTransientStatus(site.refusedStatus()) || retry >= RetryPolicy::maxRetries)
                return false;
            retryAfter = site.refusedRetryAfter();
        } catch (const platform::CInternetException& e) {
            // After cancellation even a passing error is rethrown. Otherwise retryAfter stays
            // empty, so the policy computes the pause.
            if (cancelled.load() || !RetryPolicy::isTransientError(e.errorCode()) ||
                retry >= RetryPolicy::maxRetries)
                throw;
        }
        // With retry 0 this announces attempt 2 of 4, as the first try counts too.
        listener.setStatus(RetryPolicy::retryingStatus(retry + 2, RetryPolicy::maxRetries + 1));
        if (!RetryPolicy::pause(policy.delayBefore(retry + 1, retryAfter), cancelled))
            throw RunCancelled();
    }
}
