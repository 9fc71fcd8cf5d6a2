#include "FileSources.h"

#include <string>

#include "FileFetcher.h"
#include "install/SafePath.h"

FileSources::FileSources(std::vector<std::unique_ptr<FileSource>> ordered) : sources(std::move(ordered)) {}

FileSources::~FileSources() = default;

int32_t FileSources::countedBytes(const FileEntry& entry) const
{
    return countedFrom(0, entry);
}

int32_t FileSources::countedFrom(size_t first, const FileEntry& entry) const
{
    for (size_t i = first; i < sources.size(); ++i) {
        if (!sources[i]->offers(entry))
            continue;
        if (std::optional<FileSource::Transfer> transfer = sources[i]->plannedTransfer(entry))
            return transfer->size;
    }
    return 0;
}

std::optional<FileSource::Transfer> FileSources::plannedTransfer(const FileEntry& entry) const
{
    // What every fetch's first step asks of an entry (FileFetcher::begin):
    // nothing is downloaded ahead for a file that could never be installed.
    if (!SafePath::localPath(entry) || !entry.size())
        return std::nullopt;
    for (const std::unique_ptr<FileSource>& source : sources) {
        if (source->offers(entry))
            return source->plannedTransfer(entry);
    }
    return std::nullopt;
}

bool FileSources::bringUpToDate(FileFetcher& fetch, const FileEntry& entry, const TotalChange& changeTotal)
{
    for (size_t i = 0; i < sources.size(); ++i) {
        FileSource& source = *sources[i];
        if (!source.offers(entry))
            continue;
        // The total holds countedFrom(i) for the file's rest; a source that
        // knows its transfer only once it has begun swaps in what it tells.
        const int64_t counted = countedFrom(i, entry);
        const std::optional<FileSource::Transfer> known = source.plannedTransfer(entry);
        int64_t planned = known ? known->size : -1;
        const FileSource::Outcome outcome = source.fetchAndInstall(fetch, entry, [&](int64_t bytes) {
            planned = bytes;
            changeTotal(planned - counted);
        });
        if (outcome.kind != FileSource::Outcome::Kind::giveWay)
            return outcome.kind == FileSource::Outcome::Kind::installed;
        // What was fetched stays counted; what the next source fetches is
        // counted instead of the rest of this one's plan.
        if (planned >= 0)
            changeTotal(outcome.fetched - planned + countedFrom(i + 1, entry));
        std::string name;
        entry.getFullPath(name);
        tally.note(name, source.way(), outcome.why);
        // Said for the whole download that follows, not only for a moment.
        fetch.setDownloadStatus("Downloading " + name + " whole: its changed parts could not be used (" +
                                outcome.why + ")...");
    }
    return false;
}
