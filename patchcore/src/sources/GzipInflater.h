// Reads a gzip file (zlib's reader: data that is not gzip passes through as
// it is) into a local file, in blocks.
#pragma once

#include <cstdint>
#include <string>

#include "transfer/FileDownload.h"
#include "platform/File.h"

class GzipInflater {
public:
    // No limit to what inflateInto writes.
    static constexpr int64_t unlimited = -1;

    // Inflates source into the open file target, at most limit bytes: false
    // when the data cannot be read to its end, and as soon as it passes
    // limit (a small copy can inflate to any length: nothing past what the
    // list promises is written). written answers its checksum and length,
    // and its SHA-256 when hash. Errors of the target raise CFileException.
    static bool inflateInto(const std::string& source, platform::File& target, int64_t limit,
                            FileDownload::Received& written, bool hash);
    // Inflates source into a fresh file target; source is opened first, so a
    // copy that cannot be opened leaves the target alone.
    static bool inflateFile(const std::string& source, const std::string& target);
};
