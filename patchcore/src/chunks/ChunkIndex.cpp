#include "patchcore/ChunkIndex.h"

#include <cstring>

#include "patchcore/Chunker.h"

namespace {

constexpr char magic[] = "QCHUNKS1";
constexpr size_t magicSize = sizeof magic - 1;
constexpr size_t headerSize = magicSize + 4;
constexpr size_t entrySize = 32 + 4 + 4;

void put32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

uint32_t get32(const std::string& in, size_t at)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(in[at + static_cast<size_t>(i)]);
    return value;
}

} // namespace

int64_t ChunkIndex::fileSize() const
{
    int64_t total = 0;
    for (const Chunk& chunk : chunks)
        total += chunk.length;
    return total;
}

std::string ChunkIndex::serialize() const
{
    std::string out(magic, magicSize);
    put32(out, static_cast<uint32_t>(chunks.size()));
    for (const Chunk& chunk : chunks) {
        out.append(reinterpret_cast<const char*>(chunk.hash.data()), chunk.hash.size());
        put32(out, chunk.length);
        put32(out, chunk.stored);
    }
    return out;
}

bool ChunkIndex::parse(const std::string& bytes, ChunkIndex& index, std::string& error)
{
    index.chunks.clear();
    if (bytes.size() < headerSize || bytes.compare(0, magicSize, magic) != 0) {
        error = "not a chunk index";
        return false;
    }
    uint32_t count = get32(bytes, magicSize);
    if ((bytes.size() - headerSize) % entrySize != 0 || (bytes.size() - headerSize) / entrySize != count) {
        error = "the chunk index is cut short or has bytes past its end";
        return false;
    }
    index.chunks.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t at = headerSize + i * entrySize;
        Chunk& chunk = index.chunks[i];
        std::memcpy(chunk.hash.data(), bytes.data() + at, chunk.hash.size());
        chunk.length = get32(bytes, at + 32);
        chunk.stored = get32(bytes, at + 36);
        // Lengths past the largest chunk are refused: a reader plans its
        // buffers on them.
        if (chunk.length == 0 || chunk.length > Chunker::maxSize || chunk.stored == 0 ||
            chunk.stored > chunk.length) {
            error = "chunk " + std::to_string(i) + " of the chunk index has impossible sizes";
            index.chunks.clear();
            return false;
        }
    }
    return true;
}

std::vector<std::string> ChunkIndex::storeFolders(const Sha256::Digest& hash)
{
    return {"chunks", Sha256::hex(hash).substr(0, 2)};
}

std::string ChunkIndex::requestName(const Sha256::Digest& hash)
{
    std::string hex = Sha256::hex(hash);
    return "chunks\\" + hex.substr(0, 2) + "\\" + hex;
}
