#include "ChecksumAhead.h"

#include <algorithm>
#include <system_error>

#include "patchcore/Crc32.h"

namespace {

ChecksumAhead::Result checksumWithCrc32(const std::string& path)
{
    // One checksum object per thread: it holds only its table, and making
    // the table for every file costs more than many a file's check (a list
    // of files that are all missing is checked in a fraction of the time).
    thread_local const Crc32 crc;
    ChecksumAhead::Result result;
    result.ok = crc.checksumFile(path, result.checksum, result.length);
    return result;
}

} // namespace

ChecksumAhead::ChecksumAhead(std::vector<std::string> paths, unsigned threads, Checksum checksum)
    : paths(std::move(paths)), checksum(checksum ? std::move(checksum) : Checksum(checksumWithCrc32)),
      results(this->paths.size()), errors(this->paths.size()), done(this->paths.size(), 0)
{
    if (threads == 0)
        threads = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    threads = std::min<unsigned>(threads, static_cast<unsigned>(std::max<size_t>(this->paths.size(), 1)));
    workers.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        try {
            workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // No more threads to be had: get() takes on what the workers cannot.
            break;
        }
    }
}

ChecksumAhead::~ChecksumAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    for (auto& worker : workers)
        worker.join();
}

bool ChecksumAhead::takeNext(std::unique_lock<std::mutex>& lock)
{
    if (next >= paths.size())
        return false;
    const size_t index = next++;
    lock.unlock();
    Result result;
    std::exception_ptr error;
    if (!paths[index].empty()) {
        // An exception must not end a worker thread (that would end the
        // process); it travels to whoever asks for this file.
        try {
            result = checksum(paths[index]);
        } catch (...) {
            error = std::current_exception();
        }
    }
    lock.lock();
    results[index] = result;
    errors[index] = error;
    done[index] = 1;
    ready.notify_all();
    return true;
}

void ChecksumAhead::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    while (!stopping && takeNext(lock)) {
    }
}

ChecksumAhead::Result ChecksumAhead::get(size_t index)
{
    std::unique_lock<std::mutex> lock(mutex);
    while (done[index] == 0) {
        if (next <= index)
            takeNext(lock);
        else
            ready.wait(lock);
    }
    if (errors[index])
        std::rethrow_exception(errors[index]);
    return results[index];
}
