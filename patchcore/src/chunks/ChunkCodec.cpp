#include "patchcore/ChunkCodec.h"

#include <cstring>
#include <zlib.h>

namespace {

// 15 window bits, plus 16 for the gzip wrapper.
constexpr int gzipWindow = 15 + 16;

// The samples mayShrink compresses, and the raw deflate window that covers them.
constexpr size_t sampleSize = 1024;
constexpr size_t sampleCount = 4;
constexpr int sampleWindow = -12;

} // namespace

bool ChunkCodec::mayShrink(const unsigned char* data, size_t length)
{
    unsigned char samples[sampleCount * sampleSize];
    size_t taken = 0;
    if (length <= sizeof samples) {
        std::memcpy(samples, data, length);
        taken = length;
    } else {
        for (size_t k = 0; k < sampleCount; ++k)
            std::memcpy(samples + k * sampleSize, data + k * (length - sampleSize) / (sampleCount - 1), sampleSize);
        taken = sizeof samples;
    }
    if (taken == 0)
        return false;
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, sampleWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return true; // the full try decides
    unsigned char out[sizeof samples];
    z.next_in = samples;
    z.avail_in = static_cast<uInt>(taken);
    z.next_out = out;
    // Not filling this much shows a saving of a sixteenth.
    z.avail_out = static_cast<uInt>(taken - taken / 16);
    int result = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    return result == Z_STREAM_END;
}

std::string ChunkCodec::store(const unsigned char* data, size_t length, int level)
{
    std::string raw(reinterpret_cast<const char*>(data), length);
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, gzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return raw;
    // Gzip is worth keeping only when smaller: a buffer of length - 1 bytes
    // that the stream does not fill is the test.
    std::string out(length > 0 ? length - 1 : 0, '\0');
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(length);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int result = deflate(&z, Z_FINISH);
    size_t produced = out.size() - z.avail_out;
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        return raw;
    out.resize(produced);
    return out;
}

bool ChunkCodec::restore(const std::string& stored, size_t length, std::string& out)
{
    if (stored.size() == length) {
        out = stored;
        return true;
    }
    if (stored.size() > length)
        return false;
    z_stream z{};
    if (inflateInit2(&z, gzipWindow) != Z_OK)
        return false;
    // One byte more than promised shows a chunk that inflates past its length.
    out.assign(length + 1, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(stored.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int result = inflate(&z, Z_FINISH);
    size_t produced = out.size() - z.avail_out;
    bool whole = result == Z_STREAM_END && z.avail_in == 0 && produced == length;
    inflateEnd(&z);
    out.resize(whole ? length : 0);
    return whole;
}
