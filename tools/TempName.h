// Temporary files beside their final place, named so they cannot be mistaken
// for published files.
#pragma once

#include <string>

class TempName {
public:
    // Creates a new, empty file in directory (mode 0600); answers its descriptor and
    // sets path, or answers -1 with errno set.
    static int create(const std::string& directory, std::string& path);
    // A name in directory that nothing uses at the moment (for a link made later).
    static std::string unused(const std::string& directory);
};
