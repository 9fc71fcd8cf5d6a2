// The chunk index: what is written reads back, the bytes are fixed (clients of
// every release read them), and anything cut, padded or impossible is refused.
#include "patchcore/ChunkIndex.h"

#include <gtest/gtest.h>

namespace {

// The tests write a two-chunk index, compare its bytes with a fixed layout, and read it back. The
// same bytes, altered one way at a time, then have to be refused with an error and no chunks. A
// last test fixes how a hash turns into the folders, file name and request name of a stored chunk.
ChunkIndex sample()
{
    ChunkIndex index;
    ChunkIndex::Chunk a;
    a.hash = Sha256::of("a");
    // 70000 is 0x00011170, which gives the bytes 70 11 01 00 when written lowest byte first.
    // Stored equals length here, the form of a chunk kept unpacked.
    a.length = 70000;
    a.stored = 70000;
    ChunkIndex::Chunk b;
    b.hash = Sha256::of("b");
    b.length = 20000;
    b.stored = 900;
    index.chunks = {a, b};
    return index;
}

} // namespace

TEST(ChunkIndexTest, ReadsBackWhatItWrites)
{
    ChunkIndex index = sample();
    std::string bytes = index.serialize();
    // Eight bytes of magic, four of count, then 40 per chunk (32 of hash, 4 of length, 4 of stored
    // size): 92 in all.
    ASSERT_EQ(bytes.size(), 8u + 4u + 2u * 40u);
    // The explicit length 12 is needed because the literal holds NUL bytes and would otherwise end
    // at the first one.
    EXPECT_EQ(bytes.substr(0, 12), std::string("QCHUNKS1\x02\0\0\0", 12));
    // The length of the first chunk, little-endian, after its hash.
    EXPECT_EQ(bytes.substr(12 + 32, 4), std::string("\x70\x11\x01\0", 4));
    ChunkIndex back;
    std::string error;
    ASSERT_TRUE(ChunkIndex::parse(bytes, back, error)) << error;
    ASSERT_EQ(back.chunks.size(), 2u);
    EXPECT_EQ(back.chunks[1].hash, Sha256::of("b"));
    EXPECT_EQ(back.chunks[1].length, 20000u);
    EXPECT_EQ(back.chunks[1].stored, 900u);
    // The sum of the chunks' lengths, 70000 + 20000, and not of their stored sizes.
    EXPECT_EQ(back.fileSize(), 90000);

    ChunkIndex empty;
    // The target still holds two chunks from the parse above, so this also shows that parsing
    // replaces what was there.
    ASSERT_TRUE(ChunkIndex::parse(empty.serialize(), back, error)) << error;
    EXPECT_TRUE(back.chunks.empty());
}

TEST(ChunkIndexTest, RefusesWhatItDidNotWrite)
{
    std::string good = sample().serialize();
    // Overwrites the two sizes of the first chunk only, at offsets 44 and 48, lowest byte first;
    // the hash, the count and the second chunk stay valid, so nothing else can cause the refusal.
    auto withLength = [&](uint32_t length, uint32_t stored) {
        std::string bytes = good;
        for (int i = 0; i < 4; ++i) {
            bytes[12 + 32 + static_cast<size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xff);
            bytes[12 + 36 + static_cast<size_t>(i)] = static_cast<char>((stored >> (8 * i)) & 0xff);
        }
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The altered count says 3 while two entries follow. The largest chunk is 262144 bytes, so
    // 262145 is the first length refused, and 1001 stored for 1000 is the first stored size
    // refused.
    const Case cases[] = {
        {"empty", ""},
        {"another magic", "QCHUNKS2" + good.substr(8)},
        {"cut short", good.substr(0, good.size() - 1)},
        {"padded", good + "x"},
        {"a count past the entries", good.substr(0, 8) + std::string("\x03\0\0\0", 4) + good.substr(12)},
        {"a chunk of no bytes", withLength(0, 0)},
        {"a chunk past the largest", withLength(256 * 1024 + 1, 256 * 1024 + 1)},
        {"stored larger than the chunk", withLength(1000, 1001)},
        {"stored as nothing", withLength(1000, 0)},
    };
    for (const Case& c : cases) {
        ChunkIndex index;
        std::string error;
        EXPECT_FALSE(ChunkIndex::parse(c.bytes, index, error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        EXPECT_TRUE(index.chunks.empty()) << c.name;
    }
}

TEST(ChunkIndexTest, StoreNamesNestUnderTheFirstTwoDigits)
{
    Sha256::Digest hash = Sha256::of("abc");
    std::string hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(ChunkIndex::storeFolders(hash), (std::vector<std::string>{"chunks", "ba"}));
    // The file name keeps all 64 digits, including the two that already name the folder.
    EXPECT_EQ(ChunkIndex::storeName(hash), hex);
    // The request name joins the same parts with backslashes, whereas the folders come as a list
    // for the caller to join.
    EXPECT_EQ(ChunkIndex::requestName(hash), "chunks\\ba\\" + hex);
}
