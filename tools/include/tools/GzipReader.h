// Inflates a gzip file to learn what it holds: the checksum and length of the
// data it gives back.
#pragma once

#include <cstdint>
#include <string>

class Crc32;
class Sha256;

class GzipReader {
public:
    // False with a reason when the file cannot be read or is not complete,
    // undamaged gzip data (concatenated members are accepted, as gzread does).
    static bool inflatedChecksum(const std::string& path, const Crc32& crc32, uint32_t& checksum,
                                 int64_t& length, std::string& error, Sha256* sha256 = nullptr);
};
