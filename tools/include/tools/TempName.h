// Temporary files beside their final place, named so they cannot be mistaken
// for published files.
#pragma once

#include <string>
#include <system_error>

#include "platform/File.h"

class TempName {
public:
    // Creates a new, empty file in directory (owner-only permissions), open in
    // file for writing; sets path.
    static std::error_code create(platform::File& file, const std::string& directory, std::string& path);
};
