// Runs one task per index on a few threads while the calling thread keeps the
// progress counter drawn.
#pragma once

#include <cstddef>
#include <functional>

class ParallelRunner {
public:
    // Calls task(i) for every i below count, spread over threads; calls tick()
    // on the calling thread about ten times a second until all are done.
    // The default number of threads: one per processor, at most eight, since
    // beyond that the file system's per-folder locks cost more than they give.
    static unsigned defaultThreads();

    static void run(size_t count, unsigned threads, const std::function<void(size_t)>& task,
                    const std::function<void()>& tick);
};
