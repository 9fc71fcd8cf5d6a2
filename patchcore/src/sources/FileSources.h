// The engine's ways of bringing a file up to date, in the order they are
// tried (for Patch: chunks, gzip copy, whole file; for Quillet: the whole
// file), and what the run's total and its downloads ahead count for a file.
// Every file of a run goes through here: nothing else decides by the file's
// kind how it is fetched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "FallbackTally.h"
#include "FileSource.h"
#include "patchcore/FileEntry.h"

class FileFetcher;

class FileSources {
public:
    // Changes the run's total by change bytes (and tells the listener).
    using TotalChange = std::function<void(int64_t change)>;

    // The sources in the order they are tried; the last should be offered
    // for every entry (the whole file).
    explicit FileSources(std::vector<std::unique_ptr<FileSource>> ordered);
    ~FileSources();
    FileSources(const FileSources&) = delete;
    FileSources& operator=(const FileSources&) = delete;

    // What the run's total counts for entry before its turn: the planned
    // transfer of the first offered source that can tell one (a source that
    // knows its transfer only once it has begun counts what the next one
    // would fetch); 0 when none can.
    int32_t countedBytes(const FileEntry& entry) const;
    // What may be downloaded ahead for entry, on a connection of its own,
    // before its turn: the first offered source's planned transfer. None when
    // that source knows its transfer only once it has begun, or when the
    // entry cannot be fetched at all (a path that may not be used here, no
    // "Size").
    std::optional<FileSource::Transfer> plannedTransfer(const FileEntry& entry) const;
    // Brings entry's file up to date: each offered source in order until one
    // installs it or fails; a source that gives way puts its reason on the
    // status line of the download that follows, and the file in the run's
    // fallbacks. The total counted for the file follows the source at work
    // (see countedBytes). True when the file was installed.
    bool bringUpToDate(FileFetcher& fetch, const FileEntry& entry, const TotalChange& changeTotal);
    // The files for which a source gave way, since the run told them last.
    FallbackTally& fallbacks() { return tally; }

private:
    // countedBytes from the source at first on.
    int32_t countedFrom(size_t first, const FileEntry& entry) const;

    std::vector<std::unique_ptr<FileSource>> sources;
    FallbackTally tally;
};
