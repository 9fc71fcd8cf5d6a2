/*
 * Checksums a list of files on several threads, which claim the paths in list order; a caller
 * asking by index waits only until that result is in.
 */
#include "ChecksumAhead.h"

#include <algorithm>

#include "Crc32.h"

ChecksumAhead::ChecksumAhead(std::vector<std::string> paths, unsigned threads)
    : paths(std::move(paths)), results(this->paths.size()), done(this->paths.size(), 0)
{
    // hardware_concurrency may answer 0 for unknown, which the clamp turns into 1.
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(this->paths.size(), 1)));
    for (unsigned i = 0; i < threads; ++i)
        workers.emplace_back([this] { work(); });
}

ChecksumAhead::~ChecksumAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Workers look at this only between files, so the joins below wait for checksums already
        // under way.
        stopping = true;
    }
    for (auto& worker : workers)
        worker.join();
}

void ChecksumAhead::work()
{
    for (;;) {
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping || next >= paths.size())
                return;
            index = next++;
        }
        Result result;
        // An empty path is not read, but still marked done, or get would wait forever.
        if (!paths[index].empty()) {
            // A fresh checksum object per file, as the one-at-a-time check does.
            Crc32 crc;
            result.ok = crc.checksumFile(paths[index], result.checksum, result.length);
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            results[index] = result;
            done[index] = 1;
        }
        // Callers may wait for different indexes, so all are woken.
        ready.notify_all();
    }
}

ChecksumAhead::Result ChecksumAhead::get(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return done[index] != 0; });
    return results[index];
}
