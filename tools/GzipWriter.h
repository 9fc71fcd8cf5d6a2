// Streams a gzip file (RFC 1952) into a descriptor. The header carries no name
// and a zero time stamp, so the same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class GzipWriter {
public:
    explicit GzipWriter(int level);
    ~GzipWriter();
    GzipWriter(const GzipWriter&) = delete;
    GzipWriter& operator=(const GzipWriter&) = delete;

    // Starts a stream into fd (not owned; the caller closes it).
    bool begin(int fd, std::string& error);
    bool write(const void* data, size_t n, std::string& error);
    // Ends the stream; size() then holds the bytes written.
    bool finish(std::string& error);
    int64_t size() const { return written; }

private:
    bool pump(int flush, std::string& error);

    struct Stream;
    std::unique_ptr<Stream> stream;
    int level;
    int fd = -1;
    bool active = false;
    int64_t written = 0;
    std::vector<unsigned char> output;
};
