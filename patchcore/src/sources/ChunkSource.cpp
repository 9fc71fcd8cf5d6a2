/*
 * Fits ChunkAssembler to the FileSource interface: an assembler made for this one entry does the
 * work, and its true or false becomes installed or giving way.
 */
#include "ChunkSource.h"

#include "ChunkAssembler.h"
#include "install/SafePath.h"

bool ChunkSource::offers(const FileEntry& entry) const
{
    return ChunkAssembler::offered(entry) && SafePath::localPath(entry);
}

std::optional<FileSource::Transfer> ChunkSource::plannedTransfer(const FileEntry& entry) const
{
    (void)entry;
    return std::nullopt;
}

FileSource::Outcome ChunkSource::fetchAndInstall(FileFetcher& fetch, const FileEntry& entry,
                                                 const PlanListener& onPlan)
{
    const std::optional<std::string> localPath = SafePath::localPath(entry);
    if (!localPath)
        return Outcome::giveWay("its path may not be used here", 0);
    ChunkAssembler chunks(fetch, connections, retryAfterBound);
    std::string why;
    if (chunks.fetchAndInstall(entry, *localPath, onPlan, why))
        return Outcome::installed();
    // Read after the attempt, so the count takes in the index and chunks that arrived before the
    // failure.
    return Outcome::giveWay(why, chunks.fetched());
}
