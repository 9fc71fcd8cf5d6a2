// The engine variant that brings a file up to date from its changed chunks
// where the list names a chunk index, else from its gzip copy where the list
// offers one (inflated into place), else whole.
#pragma once

#include "patchcore/Patcher.h"

class CompressingPatcher : public Patcher {
public:
    // Inflates the gzip file source into target (data that is not gzip is
    // copied as it is). False when the gzip data cannot be read to its end;
    // errors of the target raise CFileException.
    bool inflateFile(const std::string& source, const std::string& target);

protected:
    // Patcher's, with the file sources in the order above.
    CompressingPatcher(PatchConfig* config, ProgressListener* listener, const std::string& listKey,
                       const std::string& programKey);
};
