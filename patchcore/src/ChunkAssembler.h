// Updates one file from the server's chunk store: fetches the file's chunk
// index (checked against the list), finds the chunks the installation already
// has in the file's old version (and, where cheap, in what an interrupted
// update left), fetches only the others and assembles the new content in the
// temporary file beside the target. The result is checked exactly as a whole
// download is (CRC and Size, SHA-256 where the list has it) before it is
// installed. Every failure on the way is answered "fall back": the caller then
// fetches the gzip copy or the whole file, so a wrong file is never installed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "patchcore/FileEntry.h"

class FileFetcher;

class ChunkAssembler {
public:
    // planned: told once what the chunk path will fetch (index and missing
    // chunks, as stored), so the caller can set the run's total.
    using PlanListener = std::function<void(int64_t planned)>;

    explicit ChunkAssembler(FileFetcher& fetch) : fetch(fetch) {}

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

private:
    // Fetches a blob of the store whole: at most limit bytes, exactly size.
    bool fetchBlob(const std::string& name, uint32_t size, std::string& out, std::string& why);

    FileFetcher& fetch;
    int64_t fetchedBytes = 0;
};
