// Checksums the local files of a patch list on several threads ahead of the
// list walk, which still takes every decision itself, in list order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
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
    // How one file is checksummed; empty means a fresh Crc32's checksumFile.
    using Checksum = std::function<Result(const std::string& path)>;

    // An empty path is skipped (nothing to checksum there). threads 0 picks one per core.
    explicit ChecksumAhead(std::vector<std::string> paths, unsigned threads = 0, Checksum checksum = {});
    ~ChecksumAhead();
    ChecksumAhead(const ChecksumAhead&) = delete;
    ChecksumAhead& operator=(const ChecksumAhead&) = delete;

    // Waits until the file at index has been checksummed, taking files on
    // itself while no worker has reached it. What the checksum raised for
    // that file is raised here, on the caller's thread.
    Result get(size_t index);

private:
    void work();
    // Checksums the next file nobody has taken; false when none is left.
    // Called with lock held; releases it while the file is read.
    bool takeNext(std::unique_lock<std::mutex>& lock);

    std::vector<std::string> paths;
    Checksum checksum;
    std::vector<Result> results;
    std::vector<std::exception_ptr> errors;
    std::vector<char> done;
    size_t next = 0;
    bool stopping = false;
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::thread> workers;
};
