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
    // Whether gzip may make the bytes smaller, at a small part of the cost
    // of trying: four samples of 1 KiB spread over them (or all of a short
    // chunk) must shrink by a sixteenth at the fastest level. Bytes that are
    // already compressed or encrypted fail it in a fiftieth of a full try;
    // the rare chunk that is incompressible where the samples fall and
    // compressible elsewhere is then kept as it is, which costs only space.
    static bool mayShrink(const unsigned char* data, size_t length);
    // The chunk back from its stored form: stored.size() == length means the
    // bytes as they are, smaller means one gzip member that must give exactly
    // length bytes. False for anything else.
    static bool restore(const std::string& stored, size_t length, std::string& out);
};
