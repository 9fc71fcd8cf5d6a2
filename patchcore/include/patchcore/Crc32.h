// The file checksum of patch lists: reflected CRC over 0x04C11DB7, initial
// value 0, no final inversion.
#pragma once

#include <cstdint>
#include <string>

class Crc32 {
public:
    Crc32();

    // value covers the block as well afterwards; the result equals the
    // one-byte table loop over the same bytes.
    void update(const void* block, int32_t length, uint32_t& value) const;
    // False when the file cannot be opened or read; outputs untouched then.
    bool checksumFile(const std::string& path, uint32_t& checksum, uint32_t& length) const;

    static uint32_t reflect(uint32_t value, int bits);
    uint32_t tableEntry(int index) const { return table[index]; }

private:
    uint32_t table[256];
};
