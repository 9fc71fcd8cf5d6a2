// Streams a gzip file (RFC 1952) into an open file. The header carries no name
// and a zero time stamp, so the same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class File;
}

class GzipWriter {
public:
    explicit GzipWriter(int level);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // Starts a stream into target (not owned; the caller closes it, and sees
    // there the failure of the last writes the file still buffered).
    bool begin(platform::File& target, std::string& error);
    bool write(const void* data, size_t n, std::string& error);
    // Ends the stream; size() then holds the bytes written.
    bool finish(std::string& error);
    int64_t size() const { return written; }

private:
    bool pump(int flush, std::string& error);

    struct Stream;
    std::unique_ptr<Stream> stream;
    int level;
    platform::File* target = nullptr;
    bool active = false;
    int64_t written = 0;
    std::vector<unsigned char> output;
};
