// Runs one task per index on a few threads while the calling thread keeps the
// progress counter drawn.
#pragma once

#include <cstddef>
#include <functional>

class WorkQueue;

class ParallelRunner {
public:
    // The default number of threads: one per processor, at most eight, since
    // beyond that the file system's per-folder locks cost more than they give.
    static unsigned defaultThreads();

    // Calls task(i) for every i below count, spread over threads; calls tick()
    // on the calling thread about ten times a second until all are done.
    // With helpers, all the threads are started whatever the count, and a
    // thread without a task left runs the jobs the tasks post there: one
    // large file's work then spreads over them all.
    static void run(size_t count, unsigned threads, const std::function<void(size_t)>& task,
                    const std::function<void()>& tick, WorkQueue* helpers = nullptr);
};
