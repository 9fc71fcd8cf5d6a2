// Bytes written as hex digits, two per byte, as patch lists carry hashes.
#pragma once

#include <cstddef>
#include <string>

class HexText {
public:
    // Lower case.
    static std::string encode(const unsigned char* data, size_t n);
    // Exactly 2 * n digits of either case; false (out partly written) otherwise.
    static bool decode(const std::string& text, unsigned char* out, size_t n);
};
