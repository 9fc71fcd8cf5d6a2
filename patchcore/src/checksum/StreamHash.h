// The SHA-256 of a download, taken while the data streams. Past the first
// mebibyte the hashing moves to a thread of its own, fed four mebibytes at
// a time with a few chunks of slack, so that a large file arrives at the rate
// of the network rather than of the hash; small files never pay for a thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "patchcore/Sha256.h"

class StreamHash {
public:
    StreamHash();
    ~StreamHash();
    StreamHash(const StreamHash&) = delete;
    StreamHash& operator=(const StreamHash&) = delete;

    void update(const void* data, size_t n);
    // The digest of everything given; the hash cannot be used afterwards.
    Sha256::Digest finish();

private:
    void handOver();
    void work();

    Sha256 sha;
    size_t hashedInline = 0;
    std::vector<unsigned char> filling;
    // Chunks waiting for the worker, oldest first; spare ones for reuse.
    std::deque<std::vector<unsigned char>> waiting;
    std::vector<std::vector<unsigned char>> spare;
    bool working = false; // the worker holds a chunk taken from waiting
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable changed;
    std::thread worker;
};
