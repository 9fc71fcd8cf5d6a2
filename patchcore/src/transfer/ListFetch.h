// The patch list's fetch into a local file, tried again as a file's download
// is: after a failure that may pass (RetryPolicy), with the same pauses and
// the same status line. A refusal that will not pass and a list past its
// bound end it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "RetryPolicy.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/RemoteSite.h"

class ListFetch {
public:
    // cancelled is looked at during the pauses (the site's transfers look
    // at it themselves): once set, RunCancelled is raised.
    ListFetch(RemoteSite& site, ProgressListener& listener, RetryPolicy& policy, const std::atomic<bool>& cancelled)
        : site(site), listener(listener), policy(policy), cancelled(cancelled)
    {
    }

    // RemoteSite::fetchFile, tried up to RetryPolicy::maxRetries more times.
    // True when localName holds the list whole; false when the site refused
    // it (site.refusal() says why when the server did) or it passed maxBytes;
    // a network error of the last try raises. After a retry, the status line
    // says status again once the list has come.
    bool run(const std::string& remoteName, const std::string& localName, int64_t maxBytes,
             const std::string& status);

private:
    RemoteSite& site;
    ProgressListener& listener;
    RetryPolicy& policy;
    const std::atomic<bool>& cancelled;
};
