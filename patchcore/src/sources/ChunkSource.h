// The file's changed chunks: for an entry with a chunk index, only the chunks
// the installation lacks are fetched, and the file is assembled beside the
// target (ChunkAssembler). What it fetches is known once the index is in, so
// nothing is planned ahead; any failure on the way gives way to the next
// source.
#pragma once

#include <chrono>

#include "FileSource.h"

class ChunkSource : public FileSource {
public:
    // connections: how many connections of their own fetch the missing
    // chunks side by side (PARALLEL_DOWNLOADS). retryAfterBound: as for every
    // download of the run.
    ChunkSource(unsigned connections, std::chrono::seconds retryAfterBound)
        : connections(connections), retryAfterBound(retryAfterBound)
    {
    }

    const char* way() const override { return "chunks"; }
    // Where the entry names a chunk index and its path may be used here (else
    // the next source tells why it cannot be fetched).
    bool offers(const FileEntry& entry) const override;
    // None: the index tells which chunks are missing.
    std::optional<Transfer> plannedTransfer(const FileEntry& entry) const override;
    // Installed, or gives way with the reason; tells onPlan what it will
    // fetch once it knows.
    Outcome fetchAndInstall(FileFetcher& fetch, const FileEntry& entry, const PlanListener& onPlan) override;

private:
    unsigned connections;
    std::chrono::seconds retryAfterBound;
};
