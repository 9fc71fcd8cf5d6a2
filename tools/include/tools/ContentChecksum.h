// The patch-list checksum and length of a local file read under its exact name
// (a native name: backslashes are part of it, not separators).
#pragma once

#include <cstdint>
#include <string>

class Crc32;
class Sha256;

class ContentChecksum {
public:
    static bool ofFile(const std::string& path, const Crc32& crc32, uint32_t& checksum, int64_t& length,
                       std::string& error, Sha256* sha256 = nullptr);
};
