// Updates one file from the server's chunk store: fetches the file's chunk
// index (checked against the list), finds the chunks the installation already
// has in the file's old version (or, when there is none, in the files beside
// it that may be one under another name, and in what an interrupted update
// left), fetches only the others, side by side, and assembles the new content
// in order in the temporary file beside the target. The result is checked
// exactly as a whole download is (CRC and Size, SHA-256 where the list has
// it) before it is installed. Every failure on the way is answered "fall
// back": the caller then fetches the gzip copy or the whole file, so a wrong
// file is never installed. What was assembled before a failure or a cancel
// stays in the temporary file, where the next update of the file finds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "patchcore/ChunkIndex.h"
#include "patchcore/FileEntry.h"
#include "patchcore/Sha256.h"
#include "platform/File.h"

class DownloadScheduler;
class FileFetcher;

class ChunkAssembler {
public:
    // planned: told once what the chunk path will fetch (index and missing
    // chunks, as stored), so the caller can set the run's total.
    using PlanListener = std::function<void(int64_t planned)>;

    // connections: how many connections of their own fetch the missing
    // chunks side by side (PARALLEL_DOWNLOADS; at 1, or where the site
    // offers no second connection, they come one after another over the
    // run's). retryAfterBound: as for every download of the run.
    ChunkAssembler(FileFetcher& fetch, unsigned connections, std::chrono::seconds retryAfterBound)
        : fetch(fetch), connections(connections), retryAfterBound(retryAfterBound)
    {
    }

    // Whether the entry names a chunk index at all.
    static bool offered(const FileEntry& entry);
    // True when the file was assembled, checked and installed. False with the
    // reason in why (for the status line) when the caller must fall back.
    // Raises RunCancelled on a cancel, CFileException when the installed
    // file cannot be put in place (as every install does).
    bool fetchAndInstall(const FileEntry& entry, const std::string& localPath, const PlanListener& onPlan,
                         std::string& why);
    // The bytes fetched so far, index included, as counted in the progress.
    int64_t fetched() const { return fetchedBytes; }

    // Where the old content of a file that is not here may be, under another
    // name (a rename between releases leaves the old name): the plain files
    // beside localPath (no links) with its extension and a size within a
    // factor of two of size, the nearest in size first; at most maxOthers of
    // them, and together at most twice size.
    static std::vector<std::string> othersBeside(const std::string& localPath, int64_t size);
    static constexpr size_t maxOthers = 4;

private:
    struct Found;
    struct Written;

    // The steps of fetchAndInstall, in order; those that answer false put
    // the reason in why.
    // Whether the entry names its index as it must be (by the name its hash
    // gives, with a size within bounds), answering the hash.
    static bool indexNamed(const FileEntry& entry, Sha256::Digest& indexHash);
    // Fetches the index and checks it against the list.
    bool fetchIndex(const FileEntry& entry, const Sha256::Digest& indexHash, ChunkIndex& index, std::string& why);
    // Where the chunks of index are found here: in the old file at localPath
    // (else the files beside it that may be it, of about size bytes), and in
    // what an interrupted update left.
    Found findLocal(const ChunkIndex& index, const std::string& localPath, int64_t size);
    // The chunks found nowhere here, told to onPlan with what was fetched so
    // far; parts starts fetching them side by side when more than one
    // connection may. Answers their bytes, as stored.
    int64_t planMissing(const ChunkIndex& index, const Found& found, const PlanListener& onPlan,
                        std::unique_ptr<DownloadScheduler>& parts);
    // Writes the chunks in the index's order into out, as written tells.
    bool assemble(const ChunkIndex& index, Found& found, DownloadScheduler* parts, platform::File& out,
                  Written& written, std::string& why);
    // One chunk's bytes: held in memory, read from a local file into buffer,
    // or fetched (into fetched) and checked against its hash. Null on failure.
    const char* chunkData(const ChunkIndex::Chunk& chunk, Found& found, DownloadScheduler* parts,
                          std::vector<char>& buffer, std::string& fetched, std::string& why);
    // Whether what was written is the file the entry describes.
    bool describes(const FileEntry& entry, Written& written) const;

    // Fetches a blob of the store whole, exactly size bytes: taken from parts
    // when one of its workers has it, else over the run's connection.
    bool fetchBlob(const std::string& name, uint32_t size, DownloadScheduler* parts, std::string& out,
                   std::string& why);

    FileFetcher& fetch;
    unsigned connections;
    std::chrono::seconds retryAfterBound;
    int64_t fetchedBytes = 0;
};
