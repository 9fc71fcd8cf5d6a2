/*
 * Drives one zlib deflate stream into an open file: begin() sets it up, write() feeds it and
 * finish() ends it, in that order. Both write() and finish() hand their input to pump(), which
 * moves the compressed bytes into the target and counts them. The object and its output buffer can
 * serve one file after another, each started by its own begin().
 */
#include "tools/GzipWriter.h"

#include <climits>
#include <zlib.h>

#include "platform/File.h"

struct GzipWriter::Stream {
    z_stream z{};
};

GzipWriter::GzipWriter(int level) : stream(std::make_unique<Stream>()), level(level)
{
    output.resize(256 * 1024);
}

GzipWriter::~GzipWriter()
{
    if (active)
        deflateEnd(&stream->z);
}

bool GzipWriter::begin(platform::File& file, std::string& error)
{
    // A stream left open, as after a failed write(), is freed before its state is overwritten.
    if (active) {
        deflateEnd(&stream->z);
        active = false;
    }
    stream->z = z_stream{};
    // 15 + 16: a gzip wrapper whose header zlib fills with time 0 and no name.
    if (deflateInit2(&stream->z, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        error = "cannot start compressing";
        return false;
    }
    active = true;
    target = &file;
    written = 0;
    return true;
}

bool GzipWriter::pump(int flush, std::string& error)
{
    for (;;) {
        stream->z.next_out = output.data();
        stream->z.avail_out = static_cast<uInt>(output.size());
        int result = deflate(&stream->z, flush);
        if (result == Z_STREAM_ERROR) {
            error = "compression failed";
            return false;
        }
        size_t produced = output.size() - stream->z.avail_out;
        if (produced > 0) {
            try {
                target->write(output.data(), produced);
            } catch (const platform::CFileException& e) {
                error = e.code().message();
                return false;
            }
            written += static_cast<int64_t>(produced);
        }
        // When finishing, only the end of the stream counts. Otherwise space left in the output
        // buffer shows that deflate has taken all its input; a full buffer may mean more is held
        // back, so another round follows.
        if (flush == Z_FINISH ? result == Z_STREAM_END : stream->z.avail_out != 0)
            return true;
    }
}

bool GzipWriter::write(const void* data, size_t n, std::string& error)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
        // avail_in is a uInt, so a larger buffer goes in by pieces.
        size_t chunk = n > UINT_MAX ? UINT_MAX : n;
        stream->z.next_in = const_cast<unsigned char*>(p);
        stream->z.avail_in = static_cast<uInt>(chunk);
        if (!pump(Z_NO_FLUSH, error))
            return false;
        p += chunk;
        n -= chunk;
    }
    return true;
}

bool GzipWriter::finish(std::string& error)
{
    stream->z.next_in = nullptr;
    stream->z.avail_in = 0;
    bool ok = pump(Z_FINISH, error);
    // Freed whether or not the last bytes could be written; the next use has to start with
    // begin().
    deflateEnd(&stream->z);
    active = false;
    return ok;
}
