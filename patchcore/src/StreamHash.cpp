#include "StreamHash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t inlineBytes = 1024 * 1024;
// Large enough that a thread which wakes late on a busy machine still finds
// the next chunk waiting, rather than holding the download up once per chunk.
constexpr size_t chunkBytes = 4 * 1024 * 1024;

} // namespace

StreamHash::StreamHash() = default;

StreamHash::~StreamHash()
{
    if (worker.joinable()) {
        {
            // The flag is set under the lock, so the worker cannot miss it between testing its
            // condition and going to sleep.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }
}

void StreamHash::update(const void* data, size_t n)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!worker.joinable()) {
        if (hashedInline + n <= inlineBytes) {
            sha.update(bytes, n);
            hashedInline += n;
            return;
        }
        filling.resize(chunkBytes);
        handed.resize(chunkBytes);
        worker = std::thread([this] { work(); });
    }
    while (n > 0) {
        size_t take = std::min(n, chunkBytes - fillingSize);
        std::memcpy(filling.data() + fillingSize, bytes, take);
        fillingSize += take;
        bytes += take;
        n -= take;
        if (fillingSize == chunkBytes)
            handOver();
    }
}

void StreamHash::handOver()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return !handedReady; });
    filling.swap(handed);
    handedSize = fillingSize;
    handedReady = true;
    fillingSize = 0;
    lock.unlock();
    changed.notify_all();
}

void StreamHash::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return handedReady || stopping; });
        if (!handedReady)
            return;
        // The buffer is the worker's until handedReady is cleared: the
        // feeding side waits for that before it swaps again.
        lock.unlock();
        sha.update(handed.data(), handedSize);
        lock.lock();
        handedReady = false;
        changed.notify_all();
    }
}

Sha256::Digest StreamHash::finish()
{
    if (worker.joinable()) {
        if (fillingSize > 0)
            handOver();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return !handedReady; });
    }
    return sha.finish();
}
