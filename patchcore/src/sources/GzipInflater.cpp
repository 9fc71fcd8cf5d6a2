#include "GzipInflater.h"

#include <zlib.h>

#include <optional>

#include "checksum/StreamHash.h"
#include "patchcore/Crc32.h"

namespace {

constexpr int blockSize = 1024;
constexpr unsigned gzipBufferSize = 128 * 1024;

// Copies what the gzip reader delivers into target, at most limit bytes
// (GzipInflater::unlimited: any). The reader stays open for the caller to close.
bool copyInflated(gzFile input, platform::File& target, int64_t limit, uint32_t& checksum, int64_t& count,
                  StreamHash* sha256 = nullptr)
{
    gzbuffer(input, gzipBufferSize);
    Crc32 crc;
    char buffer[blockSize];
    int n;
    while ((n = gzread(input, buffer, sizeof buffer)) > 0) {
        if (limit != GzipInflater::unlimited && count + n > limit)
            return false;
        target.write(buffer, static_cast<size_t>(n));
        crc.update(buffer, n, checksum);
        if (sha256)
            sha256->update(buffer, static_cast<size_t>(n));
        count += n;
    }
    // A stream cut short ends with 0 from gzread but leaves Z_BUF_ERROR behind.
    int error = Z_OK;
    gzerror(input, &error);
    return n == 0 && error == Z_OK;
}

} // namespace

bool GzipInflater::inflateInto(const std::string& source, platform::File& target, int64_t limit,
                               FileDownload::Received& written, bool hash)
{
    gzFile input = gzopen(platform::localName(source).c_str(), "rb");
    if (!input)
        return false;
    uint32_t checksum = 0;
    int64_t count = 0;
    bool complete;
    std::optional<StreamHash> sha256;
    if (hash)
        sha256.emplace();
    try {
        complete = copyInflated(input, target, limit, checksum, count, sha256 ? &*sha256 : nullptr);
    } catch (...) {
        gzclose(input);
        throw;
    }
    if (gzclose(input) != Z_OK)
        complete = false;
    written.checksum = checksum;
    written.length = count;
    if (sha256)
        written.sha256 = sha256->finish();
    return complete;
}

bool GzipInflater::inflateFile(const std::string& source, const std::string& target)
{
    gzFile input = gzopen(platform::localName(source).c_str(), "rb");
    if (!input)
        return false;
    platform::File file;
    uint32_t checksum = 0;
    int64_t count = 0;
    bool complete;
    try {
        file.openOrThrow(target, platform::File::Access::createFresh);
        complete = copyInflated(input, file, unlimited, checksum, count);
        file.close();
    } catch (...) {
        gzclose(input);
        throw;
    }
    if (gzclose(input) != Z_OK)
        complete = false;
    return complete;
}
