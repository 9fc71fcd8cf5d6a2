// Small jobs that one task of a ParallelRunner hands to the runner's other
// workers: a worker with no task left takes them as they come, and a task
// that waits for its own jobs runs queued ones meanwhile, so no job waits for
// a thread that is not there and no thread idles while one is queued.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class WorkQueue {
public:
    // The jobs one task posted and has not yet seen finish.
    class Batch {
        friend class WorkQueue;
        size_t unfinished = 0;
    };

    // Jobs must not throw; what they make is for the poster to collect once
    // waitBelow(batch, 1) returns.
    void post(Batch& batch, std::function<void()> job);
    // Returns once fewer than limit (at least 1) of the batch's jobs are
    // unfinished, running queued jobs meanwhile.
    void waitBelow(Batch& batch, size_t limit);

    // For ParallelRunner: the number of workers that may still post.
    void begin(unsigned workers);
    // For ParallelRunner: a worker has finished its tasks; it runs posted
    // jobs until every worker has.
    void helpUntilAllDone();

private:
    struct Job {
        Batch* batch;
        std::function<void()> run;
    };
    // Runs the first queued job with the lock held on entry and on return.
    void runFirst(std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Job> queued;
    unsigned posting = 0; // workers with tasks left
};
