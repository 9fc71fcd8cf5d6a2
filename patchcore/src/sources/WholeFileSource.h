// The file itself, fetched under its own name and moved into place: offered
// for every entry, the last of every engine's sources (Quillet's only one).
#pragma once

#include "FileSource.h"

class WholeFileSource : public FileSource {
public:
    // A network or file error of the transfer is reported as raised in
    // function of sourceFile (the engine's getFile).
    WholeFileSource(const char* function, const char* sourceFile) : function(function), sourceFile(sourceFile)
    {
    }

    const char* way() const override { return "whole file"; }
    bool offers(const FileEntry& entry) const override;
    // The file's "Path\Name" and its "Size".
    std::optional<Transfer> plannedTransfer(const FileEntry& entry) const override;
    // Installed, or failed: there is no way after this one.
    Outcome fetchAndInstall(FileFetcher& fetch, const FileEntry& entry, const PlanListener& onPlan) override;

private:
    const char* function;
    const char* sourceFile;
};
