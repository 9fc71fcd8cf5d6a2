// Decides whether a local path named by the server may be used here, before
// anything is checksummed, fetched or written under it: it stays inside the
// working directory and names the file the list means by this system's rules
// (PathRules), in bytes the system can take as they stand.
#pragma once

#include <optional>
#include <string>

#include "patchcore/FileEntry.h"

class SafePath {
public:
    // Why path cannot be used here, in words for the user; empty when it can.
    static std::string problem(const std::string& path);
    // The entry's local path (Path + "\" + Name) when it has both and the
    // path may be used; what the engine checksums, fetches and writes.
    static std::optional<std::string> localPath(const FileEntry& entry);
};
