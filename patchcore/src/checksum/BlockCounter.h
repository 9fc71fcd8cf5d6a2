// A counter that one thread advances and another waits on: the hand-over of
// the checksum's read-ahead. Waiting on the atomic itself spins briefly before
// it sleeps, which keeps the hand-over cheap; the C++ library of mingw-w64
// (GCC 12) loses wake-ups in std::atomic::wait, so the Windows build waits on a
// condition variable instead, with the same memory ordering.
#pragma once

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <condition_variable>
#include <mutex>
#endif

class BlockCounter {
public:
    uint32_t load() const { return counter.load(std::memory_order_acquire); }

    void advanceTo(uint32_t value)
    {
#ifdef _WIN32
        {
            std::lock_guard<std::mutex> lock(wakeMutex);
            counter.store(value, std::memory_order_release);
        }
        changed.notify_one();
#else
        counter.store(value, std::memory_order_release);
        counter.notify_one();
#endif
    }

    // Returns once the counter no longer holds seen (at once if it already does not).
    void waitWhile(uint32_t seen) const
    {
#ifdef _WIN32
        std::unique_lock<std::mutex> lock(wakeMutex);
        changed.wait(lock, [&] { return counter.load(std::memory_order_acquire) != seen; });
#else
        counter.wait(seen, std::memory_order_acquire);
#endif
    }

private:
    std::atomic<uint32_t> counter{0};
#ifdef _WIN32
    mutable std::mutex wakeMutex;
    mutable std::condition_variable changed;
#endif
};
