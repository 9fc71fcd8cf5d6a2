// The publisher's side of the chunk store: splits a published file into its
// chunks, keeps each chunk once under its hash (gzip when that saves space)
// and writes the file's chunk index there too. Everything new is made in the
// staging folder and goes live with the release; what the live store already
// holds is named, not made again, so a re-release costs only its new chunks.
// The cuts are found on the thread that adds the file; each chunk's hash,
// compression and blob are jobs for the publisher's other workers, a bounded
// number at a time, and land in the index by their place in the file, so the
// store and the index are the same on any number of threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "patchcore/Sha256.h"
#include "tools/CommitQueue.h"
#include "tools/ReleaseFile.h"
#include "tools/ServerLayout.h"
#include "tools/WorkQueue.h"

class ChunkStore {
public:
    // Files below this size go without an index: a file of a few chunks
    // saves little by them and costs an index request first.
    static constexpr int64_t minFileSize = 1024 * 1024;
    // Chunks are compressed once and fetched by many; level 6 is within a
    // few percent of 9 at a fraction of its time. It is still most of what
    // --chunks costs: level 1 publishes text-like data some 30% faster and
    // stores it a third larger.
    static constexpr int compressionLevel = 6;

    // firstNumber: the staged names of the blobs it makes are numbered from
    // there on, past the release's files. jobsAhead: how many chunks of one
    // file may wait for or be in the workers' hands (each at most
    // Chunker::maxSize, twice that while it is compressed). Each blob goes to
    // the disk through commits.
    ChunkStore(const ServerLayout& live, const ServerLayout& staged, size_t firstNumber, WorkQueue& workers,
               size_t jobsAhead, CommitQueue& commits)
        : live(live), staged(staged), workers(workers), jobsAhead(jobsAhead), commits(commits),
          nextNumber(firstNumber)
    {
    }
    // Chunks the file at path (published, so it no longer changes) and sets
    // the index's hash (hex) and size on file. Safe from several threads,
    // each a worker of the ParallelRunner that serves the work queue.
    bool add(const std::string& path, ReleaseFile& file, std::string& error);
    // What was made in the staging folder, to go live with the release.
    std::vector<ReleaseFile> made() const;
    // The ReleaseFile shape of a blob of the store: its folders and name.
    static ReleaseFile blob(const Sha256::Digest& hash);

private:
    // Makes the blob in the staging folder unless the live store has it or
    // this publish made it already; its stored size in stored.
    bool keep(const Sha256::Digest& hash, const std::string& bytes, bool compress, uint32_t& stored,
              std::string& error);

    // The stored form: gzip when a quick look says it may pay and it does.
    static std::string storedForm(const std::string& bytes);

    const ServerLayout& live;
    const ServerLayout& staged;
    WorkQueue& workers;
    const size_t jobsAhead;
    CommitQueue& commits;
    mutable std::mutex mutex;
    std::set<std::string> claimed;  // hex of blobs this publish made or is making
    std::map<std::string, uint32_t> storedSizes; // of those known to be in place
    std::vector<ReleaseFile> fresh; // those made, once finished
    std::atomic<size_t> nextNumber;
};
