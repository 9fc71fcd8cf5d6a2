// Reads a small file of the server folder whole (a chunk, a chunk index),
// refusing one past a bound rather than reading whatever it has become.
#pragma once

#include <cstddef>
#include <string>

class BlobFile {
public:
    static bool read(const std::string& path, size_t maxBytes, std::string& out, std::string& error);
};
