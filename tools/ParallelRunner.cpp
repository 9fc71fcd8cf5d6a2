/*
 * Hands out the indexes below count through one shared atomic counter, so each goes to a single
 * thread, while the calling thread waits and ticks until the last worker has signed off.
 */
#include "tools/ParallelRunner.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tools/WorkQueue.h"

unsigned ParallelRunner::defaultThreads()
{
    // The library may answer 0 when it cannot tell.
    unsigned processors = std::thread::hardware_concurrency();
    return processors == 0 ? 1 : processors > 8 ? 8 : processors;
}

void ParallelRunner::run(size_t count, unsigned threads, const std::function<void(size_t)>& task,
                         const std::function<void()>& tick, WorkQueue* helpers)
{
    if (threads < 1)
        threads = 1;
    // Three tasks on eight threads start three; with no task, one thread still starts and ends.
    if (!helpers && threads > count)
        threads = static_cast<unsigned>(count > 0 ? count : 1);
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = threads;
    if (helpers)
        helpers->begin(threads);

    std::vector<std::thread> workers;
    workers.reserve(threads);
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (size_t i = next++; i < count; i = next++)
                task(i);
            if (helpers)
                helpers->helpUntilAllDone();
            std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0)
                finished.notify_all();
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (running > 0) {
            finished.wait_for(lock, std::chrono::milliseconds(100));
            // tick runs without the lock, so a slow one does not hold up workers that are
            // finishing.
            lock.unlock();
            tick();
            lock.lock();
        }
    }
    for (std::thread& worker : workers)
        worker.join();
}
