// SHA-256 of a stream of bytes, fed block by block as the data arrives.
#pragma once

#include <array>
#include <cstddef>
#include <string>

class Sha256 {
public:
    using Digest = std::array<unsigned char, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(const void* data, size_t n);
    // The digest of everything fed since construction or the last finish();
    // the hash then starts afresh.
    Digest finish();

    static Digest of(const std::string& data);
    // Lower-case hex, 64 digits.
    static std::string hex(const Digest& digest);
    // Accepts 64 hex digits of either case, nothing else.
    static bool parseHex(const std::string& text, Digest& digest);

private:
    void* digestContext; // gcry_md_hd_t, kept out of this header
};
