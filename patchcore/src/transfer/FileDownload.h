// One file's transfer into its partial file: it resumes what an earlier
// attempt left when the server can send the rest of the same file, and tries
// again after a failure that may pass, as RetryPolicy decides.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "RetryPolicy.h"
#include "patchcore/RemoteSite.h"
#include "patchcore/Sha256.h"

class FileDownload {
public:
    // What a transfer delivered: its checksum and length, for the check before
    // installing, and whether part of it came from an earlier attempt.
    struct Received {
        uint32_t checksum = 0;
        int64_t length = 0;
        bool resumed = false;
        Sha256::Digest sha256{}; // only when the download hashes content
    };

    // What the transfer tells its owner on the way. Called on the thread that runs it.
    class Events {
    public:
        virtual ~Events() = default;
        // Bytes of the file newly held: each byte is told once, however often it
        // is fetched again (the total only grows).
        virtual void received(int64_t bytes) = 0;
        // Attempt number attempt of attempts is about to start.
        virtual void retrying(int attempt, int attempts) = 0;
        // An attempt after a retry got its answer.
        virtual void answered() = 0;
    };

    enum class Result {
        complete, // the partial file holds size bytes
        refused,  // the site could not open the file; refusal() says why when the server did
        tooLong,  // the server sent more than size bytes (nothing past them is kept)
    };

    // cancelled is looked at after every block and during the pauses: once
    // set, the partial file is removed and RunCancelled is raised.
    // hashContent: the SHA-256 of what arrives is taken too. told: bytes of
    // this file already told to the owner by an earlier fetch.
    FileDownload(RemoteSite& site, const std::atomic<bool>& cancelled, RetryPolicy& policy, bool hashContent,
                 int64_t told = 0)
        : site(site), cancelled(cancelled), policy(policy), hashContent(hashContent), told(told)
    {
    }

    // Fetches size bytes of remoteName into partial, going on from what it
    // holds when mayResume and its state allows it. After the last try a
    // network or file error raises (CInternetException, CFileException); the
    // partial then stays for the caller to discard or keep.
    Result run(const std::string& remoteName, const std::string& partial, int32_t size, bool mayResume,
               Received& received, Events& events);

    const std::string& refusal() const { return lastRefusal; }

private:
    // One attempt. An answer that was to be the rest of the file but does not
    // end where the file does is given up for a whole download in the same
    // attempt.
    Result attempt(const std::string& remoteName, const std::string& partial, int32_t size, bool mayResume,
                   Received& received, Events& events, RangeAnswer& answer);
    void report(int64_t held, Events& events);

    RemoteSite& site;
    const std::atomic<bool>& cancelled;
    RetryPolicy& policy;
    bool hashContent;
    std::string lastRefusal;
    // The most bytes of this file told to the owner so far.
    int64_t told;
};
