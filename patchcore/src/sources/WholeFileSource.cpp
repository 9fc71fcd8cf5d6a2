#include "WholeFileSource.h"

#include "FileFetcher.h"

bool WholeFileSource::offers(const FileEntry& entry) const
{
    (void)entry;
    return true;
}

std::optional<FileSource::Transfer> WholeFileSource::plannedTransfer(const FileEntry& entry) const
{
    const std::optional<int32_t> size = entry.size();
    if (!size)
        return std::nullopt;
    std::string remoteName;
    entry.getFullPath(remoteName);
    return Transfer{remoteName, *size};
}

FileSource::Outcome WholeFileSource::fetchAndInstall(FileFetcher& fetch, const FileEntry& entry,
                                                     const PlanListener& onPlan)
{
    (void)onPlan;
    return fetch.fetchAndInstall(entry, function, sourceFile) ? Outcome::installed() : Outcome::failed();
}
