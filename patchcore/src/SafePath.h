// Decides whether a local path named by the server stays inside the working
// directory, before anything is checksummed, fetched or written under it.
#pragma once

#include <string>

class SafePath {
public:
    // False for an absolute path, a drive or any ":", and a ".." component
    // ("\" and "/" both separate components).
    static bool isInside(const std::string& path);
};
