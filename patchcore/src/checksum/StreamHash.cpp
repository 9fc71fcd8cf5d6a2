#include "StreamHash.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t inlineBytes = 1024 * 1024;
// Large enough that a thread which wakes late on a busy machine still finds
// work waiting, rather than holding the download up once per chunk.
constexpr size_t chunkBytes = 4 * 1024 * 1024;
// How far the download may run ahead of the hash before it waits.
constexpr size_t waitingChunks = 4;

} // namespace

StreamHash::StreamHash() = default;

StreamHash::~StreamHash()
{
    if (worker.joinable()) {
        {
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
        filling.reserve(chunkBytes);
        worker = std::thread([this] { work(); });
    }
    while (n > 0) {
        size_t take = std::min(n, chunkBytes - filling.size());
        filling.insert(filling.end(), bytes, bytes + take);
        bytes += take;
        n -= take;
        if (filling.size() == chunkBytes)
            handOver();
    }
}

void StreamHash::handOver()
{
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return waiting.size() < waitingChunks; });
    waiting.push_back(std::move(filling));
    if (!spare.empty()) {
        filling = std::move(spare.back());
        spare.pop_back();
    } else {
        filling = std::vector<unsigned char>();
    }
    filling.clear();
    filling.reserve(chunkBytes);
    lock.unlock();
    changed.notify_all();
}

void StreamHash::work()
{
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [&] { return !waiting.empty() || stopping; });
        if (waiting.empty())
            return;
        std::vector<unsigned char> chunk = std::move(waiting.front());
        waiting.pop_front();
        working = true;
        lock.unlock();
        changed.notify_all();
        sha.update(chunk.data(), chunk.size());
        lock.lock();
        working = false;
        spare.push_back(std::move(chunk));
        changed.notify_all();
    }
}

Sha256::Digest StreamHash::finish()
{
    if (worker.joinable()) {
        if (!filling.empty())
            handOver();
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return waiting.empty() && !working; });
    }
    return sha.finish();
}
