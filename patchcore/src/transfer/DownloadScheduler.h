// Downloads the next files of a run side by side, each over a connection of
// its own, while the run loop still takes every file in list order: it waits
// for the file it has reached, hears its progress on its own thread, checks
// and installs it. Workers stay a bounded number of files ahead and take no
// file after one that failed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "FileDownload.h"
#include "RetryPolicy.h"
#include "patchcore/RemoteSite.h"

class DownloadScheduler {
public:
    struct Job {
        std::string remoteName;
        int32_t size = 0;
    };
    // What a worker's download came to, for the run loop to act on.
    struct Outcome {
        FileDownload::Result result = FileDownload::Result::refused;
        FileDownload::Received received;
        std::string refusal;
        std::exception_ptr error; // what the download raised, raised again by the run loop
        std::string partial;
    };
    // Opens one more connection, stopped by stop; null or raising when none can be had.
    using SiteOpener = std::function<std::unique_ptr<RemoteSite>(const std::atomic<bool>& stop)>;

    // hashContent: each download also takes the SHA-256 of what arrives.
    // ahead: how many jobs past the one the run loop waits for may be
    // claimed (0: twice the connections).
    DownloadScheduler(std::vector<Job> jobs, unsigned connections, SiteOpener openSite,
                      std::chrono::seconds retryAfterBound, bool hashContent, size_t ahead = 0);
    // Stops the workers and removes every partial file the run loop did not take.
    ~DownloadScheduler();
    DownloadScheduler(const DownloadScheduler&) = delete;
    DownloadScheduler& operator=(const DownloadScheduler&) = delete;

    // When the next file of the plan is remoteName: waits for its download,
    // relaying progress and retries to events on this thread, and answers its
    // outcome. Null when the run loop must fetch it itself (no worker has
    // taken it, or the plan does not name it next). Raises RunCancelled once
    // cancelled is set.
    std::optional<Outcome> take(const std::string& remoteName, FileDownload::Events& events,
                                const std::atomic<bool>& cancelled);

private:
    enum class State { waiting, running, done, skipped };
    struct Slot {
        Job job;
        std::string partial;
        State state = State::waiting;
        Outcome outcome;
        std::atomic<int64_t> held{0};
        std::atomic<int> retryAttempt{0};
        std::atomic<int> retryAttempts{0};
        std::atomic<int> answers{0};
    };
    class WorkerEvents;

    void work();
    // The next job a worker may start, or none; called with the lock held.
    std::optional<size_t> claim();

    std::vector<std::unique_ptr<Slot>> slots;
    SiteOpener openSite;
    std::chrono::seconds retryAfterBound;
    bool hashContent;
    size_t window;
    size_t consumed = 0;
    size_t nextToClaim = 0;
    size_t failedAt;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::thread> workers;
};
