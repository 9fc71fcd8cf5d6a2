// gzip data in memory, as "gzip -n" writes it: no name, no time stamp.
#pragma once

#include <zlib.h>

#include <stdexcept>
#include <string>

namespace testsupport {

// Compresses data in a single deflate call into a buffer sized for the worst case, then trims it
// to the bytes written.
inline std::string gzipped(const std::string& data)
{
    z_stream stream{};
    // Window bits of 15 give the largest window; the added 16 selects a gzip wrapper instead of
    // zlib's.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&stream, Z_FINISH);
    // Ended before rc is checked, so the throw below cannot leak zlib's state.
    deflateEnd(&stream);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

} // namespace testsupport
