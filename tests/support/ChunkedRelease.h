// What the chunk-store tests publish and expect: a game archive and its next
// release (an insertion near the start, two changed regions), and the chunks
// a content is cut into, so that a test knows which ones a client lacks.
// The tests that include it link patchcore.
#pragma once

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "patchcore/Chunker.h"
#include "patchcore/Sha256.h"
#include "tests/support/TestSupport.h"

namespace chunked {

struct CutChunk {
    std::string hash; // hex
    size_t end;       // where it ends in the content
};

// The chunks of content, in order.
inline std::vector<CutChunk> cutsOf(const std::string& content)
{
    std::vector<CutChunk> chunks;
    size_t at = 0;
    size_t end = 0;
    Chunker::split(
        [&](unsigned char* buffer, size_t capacity) {
            size_t n = std::min(capacity, content.size() - at);
            std::copy_n(content.data() + at, n, buffer);
            at += n;
            return n;
        },
        [&](const unsigned char* data, size_t length) {
            Sha256 sha;
            sha.update(data, length);
            end += length;
            chunks.push_back({Sha256::hex(sha.finish()), end});
        });
    return chunks;
}

// The hashes (hex) of the chunks of content.
inline std::set<std::string> chunksOf(const std::string& content)
{
    std::set<std::string> hashes;
    for (const CutChunk& chunk : cutsOf(content))
        hashes.insert(chunk.hash);
    return hashes;
}

inline std::set<std::string> without(std::set<std::string> all, const std::set<std::string>& had)
{
    for (const std::string& hash : had)
        all.erase(hash);
    return all;
}

// A release of a game's archive (3.5 MiB): text-like and random halves.
inline std::string archive(unsigned seed)
{
    std::string text;
    for (size_t i = 0; text.size() < (1u << 20); ++i)
        text += "<item id=\"" + std::to_string(i * 2654435761u % 1000003) + "\" sprite=\"s" + std::to_string(i % 977) +
                "\">\n";
    text.resize(1u << 20);
    return text + testsupport::randomBytes(2u << 20, seed) + text.substr(0, 512 * 1024);
}

// 100 bytes inserted near the start and two 64 KiB regions changed.
inline std::string nextRelease(std::string content, unsigned seed)
{
    content.insert(1000, std::string(100, static_cast<char>('A' + seed)));
    std::string noise = testsupport::randomBytes(64 * 1024, seed);
    for (size_t region : {size_t{1200} * 1024, size_t{2600} * 1024})
        content.replace(region, noise.size(), noise);
    return content;
}

} // namespace chunked
