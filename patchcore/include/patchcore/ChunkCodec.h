// The stored form of a chunk: gzip in memory when that makes it smaller, the
// bytes as they are otherwise. The gzip header carries no name and a zero
// time stamp, so the same chunk always gives the same stored bytes.
#pragma once

#include <cstddef>
#include <string>

class ChunkCodec {
public:
    // The gzip form of the bytes, or the bytes themselves when gzip does not
    // make them smaller; the caller tells which by the size.
    static std::string store(const unsigned char* data, size_t length, int level);
    // The chunk back from its stored form: stored.size() == length means the
    // bytes as they are, smaller means one gzip member that must give exactly
    // length bytes. False for anything else.
    static bool restore(const std::string& stored, size_t length, std::string& out);
};
