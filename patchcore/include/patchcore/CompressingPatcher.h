// The engine variant that fetches gzip copies and inflates them into place.
#pragma once

#include "patchcore/Patcher.h"

class FileFetcher;

class CompressingPatcher : public Patcher {
public:
    std::unique_ptr<PatchList> getPatchList() override;
    bool getFile(const FileEntry& entry) override;
    // Inflates the gzip file source into target (data that is not gzip is
    // copied as it is). False when the gzip data cannot be read to its end;
    // errors of the target raise CFileException.
    bool inflateFile(const std::string& source, const std::string& target);

protected:
    using Patcher::Patcher;
    std::optional<Transfer> plannedTransfer(const FileEntry& entry) override;

private:
    // An entry with a chunk index: only the chunks the old file lacks are
    // fetched. False when the file must be fetched whole (or as its copy);
    // the status line then says why.
    bool fetchChunks(FileFetcher& fetch, const FileEntry& entry);
};
