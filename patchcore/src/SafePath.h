// Decides whether a local path named by the server stays inside the working
// directory, before anything is checksummed, fetched or written under it.
#pragma once

#include <optional>
#include <string>

#include "patchcore/FileEntry.h"

class SafePath {
public:
    // False for an absolute path, a drive or any ":", and a ".." component
    // ("\" and "/" both separate components).
    static bool isInside(const std::string& path);
    // The entry's local path (Path + "\" + Name) when it has both and the
    // path stays inside; what the engine checksums, fetches and writes.
    static std::optional<std::string> localPath(const FileEntry& entry);
};
