// Checksums the local files of a patch list on several threads ahead of the
// list walk, which still takes every decision itself, in list order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ChecksumAhead {
public:
    struct Result {
        bool ok = false;
        uint32_t checksum = 0;
        uint32_t length = 0;
    };

    // An empty path is skipped (nothing to checksum there). threads 0 picks one per core.
    explicit ChecksumAhead(std::vector<std::string> paths, unsigned threads = 0);
    ~ChecksumAhead();
    ChecksumAhead(const ChecksumAhead&) = delete;
    ChecksumAhead& operator=(const ChecksumAhead&) = delete;

    // Waits until the file at index has been checksummed.
    Result get(size_t index);

private:
    void work();

    std::vector<std::string> paths;
    std::vector<Result> results;
    std::vector<char> done;
    size_t next = 0;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::thread> workers;
};
