// One regular file of a release, with what publishing learns about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ReleaseFile {
    std::vector<std::string> directories; // folders below the release root, outermost first
    std::string name;
    int64_t size = 0;
    unsigned mode = 0644;

    uint32_t crc = 0;
    std::string sha256;          // hex; only when the list is signed
    int64_t compressedSize = -1; // -1 while no compressed copy is offered
    std::string chunkIndexHash;  // hex; only when the file was chunked
    int64_t chunkIndexSize = -1;
    size_t number = 0;           // its place in the release, which names it while staged

    // The list's "Path": "." at the top level, else the folders joined with "\".
    std::string listPath() const;
    // "Path" + "\" + "Name": the name clients request.
    std::string fullPath() const;
    // The name below a root with "/" separators, as the file system nests it.
    std::string nestedPath() const;
};
