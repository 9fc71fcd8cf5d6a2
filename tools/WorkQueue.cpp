#include "tools/WorkQueue.h"

void WorkQueue::post(Batch& batch, std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++batch.unfinished;
        queued.push_back({&batch, std::move(job)});
    }
    changed.notify_one();
}

void WorkQueue::runFirst(std::unique_lock<std::mutex>& lock)
{
    Job job = std::move(queued.front());
    queued.pop_front();
    lock.unlock();
    job.run();
    lock.lock();
    --job.batch->unfinished;
    // The poster may be waiting for exactly this one.
    changed.notify_all();
}

void WorkQueue::waitBelow(Batch& batch, size_t limit)
{
    if (limit < 1)
        limit = 1;
    std::unique_lock<std::mutex> lock(mutex);
    while (batch.unfinished >= limit) {
        if (!queued.empty())
            runFirst(lock);
        else
            changed.wait(lock);
    }
}

void WorkQueue::begin(unsigned workers)
{
    std::lock_guard<std::mutex> lock(mutex);
    posting = workers;
}

void WorkQueue::helpUntilAllDone()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (--posting == 0)
        changed.notify_all();
    // A worker's task has waited for its own jobs before it ends, so once
    // no worker posts, nothing is queued or running.
    while (posting > 0) {
        if (!queued.empty())
            runFirst(lock);
        else
            changed.wait(lock);
    }
}
