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
#include <string>
#include <vector>

#include "patchcore/FileEntry.h"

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
    // Fetches a blob of the store whole, exactly size bytes: taken from parts
    // when one of its workers has it, else over the run's connection.
    bool fetchBlob(const std::string& name, uint32_t size, DownloadScheduler* parts, std::string& out,
                   std::string& why);

    FileFetcher& fetch;
    unsigned connections;
    std::chrono::seconds retryAfterBound;
    int64_t fetchedBytes = 0;
};
