// A chunk's stored form: gzip only when smaller, always the same bytes, and a
// stored form that does not give back exactly the chunk is refused.
#include "patchcore/ChunkCodec.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

std::string stored(const std::string& chunk)
{
    return ChunkCodec::store(reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size(), 6);
}

} // namespace

TEST(ChunkCodecTest, GzipOnlyWhenSmallerAndAlwaysTheSame)
{
    std::string text(70000, 'a');
    std::string random = testsupport::randomBytes(70000, 9);
    std::string packed = stored(text);
    EXPECT_LT(packed.size(), text.size());
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(stored(text), packed);
    EXPECT_EQ(stored(random), random);
    EXPECT_EQ(stored(""), "");

    for (const std::string* chunk : {&text, &random}) {
        std::string back;
        ASSERT_TRUE(ChunkCodec::restore(stored(*chunk), chunk->size(), back));
        EXPECT_EQ(back, *chunk);
    }
}

TEST(ChunkCodecTest, RefusesWhatDoesNotGiveBackTheChunk)
{
    std::string text(70000, 'a');
    std::string packed = stored(text);
    std::string flipped = packed;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    struct Case {
        const char* name;
        std::string stored;
        size_t length;
    };
    const Case cases[] = {
        {"longer than promised", packed, text.size() - 1},
        {"shorter than promised", packed, text.size() + 1},
        {"cut short", packed.substr(0, packed.size() - 4), text.size()},
        {"bytes past the member", packed + "x", text.size()},
        {"a changed byte", flipped, text.size()},
        {"larger than the chunk", std::string(10, 'x'), 9},
        {"not gzip", std::string(10, 'x'), 20},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_FALSE(ChunkCodec::restore(c.stored, c.length, out)) << c.name;
    }
}
