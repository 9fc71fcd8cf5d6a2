// The chunk index of a published file: its chunks in order, each by the
// SHA-256 and length of its bytes, and the size of the blob the server keeps
// for it (smaller than the length when the chunk is stored gzip-compressed).
// Chunks and indexes live in the server's chunk store under their hashes
// ("chunks/ab/abcdef..."), so a chunk that several files or releases share is
// kept, and fetched, once.
//
// The bytes: "QCHUNKS1", the chunk count as 4 bytes, then per chunk its
// 32-byte hash, its length and its stored size as 4 bytes each; numbers are
// little-endian. A reader refuses anything else, so an index it accepts
// describes a file of exactly the sum of its lengths.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "patchcore/Sha256.h"

class ChunkIndex {
public:
    struct Chunk {
        Sha256::Digest hash{};
        uint32_t length = 0;
        uint32_t stored = 0; // == length: the bytes as they are; < length: gzip
    };

    std::vector<Chunk> chunks;

    // The largest index of a listed file (whose size has 31 bits), each chunk
    // at least the minimum size but the last: what a reader ever reads.
    static constexpr size_t maxBytes = 12 + 40 * ((size_t{1} << 31) / (16 * 1024) + 1);

    int64_t fileSize() const;
    std::string serialize() const;
    // False with the reason when the bytes are not an index this reader knows.
    static bool parse(const std::string& bytes, ChunkIndex& index, std::string& error);

    // Where a blob of the chunk store lives: the folders, outermost first,
    // and the name ("chunks", "ab", "abcdef...").
    static std::vector<std::string> storeFolders(const Sha256::Digest& hash);
    static std::string storeName(const Sha256::Digest& hash) { return Sha256::hex(hash); }
    // The name clients ask for: "chunks\ab\abcdef...".
    static std::string requestName(const Sha256::Digest& hash);
};
