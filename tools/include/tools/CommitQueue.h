// The staged files of a publish on their way to the disk. Each finished file
// is handed over still open, and a batch of them is put on the disk at once
// (File::commitAll), so that the disk's flushes merge while the other workers
// go on copying. Nothing may go live before finish() answers true: a server
// folder must never name a file whose bytes may not be on the disk.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/File.h"

class CommitQueue {
public:
    // Files a batch waits for: enough for the flushes to merge, few enough
    // for the open descriptors.
    static constexpr size_t batchFiles = 128;

    CommitQueue() = default;
    CommitQueue(const CommitQueue&) = delete;
    CommitQueue& operator=(const CommitQueue&) = delete;

    // Gives a written file its published permissions (0644) and its last
    // buffered bytes, has the system start putting it on the disk (raising
    // CFileException when any of that fails), then takes it over. The thread
    // that fills a batch waits for the batch's commit and closes its files.
    // Safe from several threads.
    void add(std::unique_ptr<platform::File> file);
    // Puts the files still waiting on the disk; false with the first failure
    // of any batch.
    bool finish(std::string& error);

private:
    void commit(std::vector<std::unique_ptr<platform::File>> batch);

    std::mutex mutex;
    std::vector<std::unique_ptr<platform::File>> waiting;
    std::string failure;
};
