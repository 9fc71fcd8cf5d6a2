// The engine variant that fetches gzip copies and inflates them into place.
#pragma once

#include "Patcher.h"

class CompressingPatcher : public Patcher {
public:
    std::unique_ptr<PatchList> getPatchList() override;
    bool getFile(const FileEntry& entry) override;
    // Inflates the gzip file source into target.
    void inflateFile(const std::string& source, const std::string& target);

protected:
    using Patcher::Patcher;
};
