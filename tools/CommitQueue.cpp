/*
 * Collects finished files and puts them on the disk in batches, on whichever thread fills one. The
 * mutex covers only the waiting list and the failure text, not the flush, so other threads can
 * keep adding meanwhile. A failure inside a batch is kept until finish(), which commits the
 * remainder and reports it.
 */
#include "tools/CommitQueue.h"

#include <utility>

#include "tools/Printable.h"

void CommitQueue::add(std::unique_ptr<platform::File> file)
{
    file->setPermissions(0644);
    file->startCommit();
    std::vector<std::unique_ptr<platform::File>> full;
    {
        std::lock_guard<std::mutex> lock(mutex);
        waiting.push_back(std::move(file));
        if (waiting.size() < batchFiles)
            return;
        // Emptying the list under the lock gives the batch to one thread: the 128th add takes all
        // 128 files, the next starts afresh.
        full.swap(waiting);
    }
    commit(std::move(full));
}

bool CommitQueue::finish(std::string& error)
{
    std::vector<std::unique_ptr<platform::File>> rest;
    {
        std::lock_guard<std::mutex> lock(mutex);
        rest.swap(waiting);
    }
    commit(std::move(rest));
    std::lock_guard<std::mutex> lock(mutex);
    error = failure;
    return failure.empty();
}

void CommitQueue::commit(std::vector<std::unique_ptr<platform::File>> batch)
{
    std::vector<platform::File*> files;
    for (const auto& file : batch)
        files.push_back(file.get());
    const std::vector<std::error_code> errors = platform::File::commitAll(files);
    std::string first;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (errors[i]) {
            first = "cannot put " + printable(batch[i]->name()) + " on the disk: " + errors[i].message();
            break;
        }
        try {
            batch[i]->close();
        } catch (const platform::CFileException& e) {
            first = "cannot write " + printable(batch[i]->name()) + ": " + e.code().message();
            break;
        }
    }
    std::lock_guard<std::mutex> lock(mutex);
    // A good batch leaves first empty and so changes nothing; a later bad one does not replace the
    // earlier reason.
    if (failure.empty())
        failure = first;
}
