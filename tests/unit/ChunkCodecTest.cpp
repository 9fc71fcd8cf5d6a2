// A chunk's stored form: gzip only when smaller, always the same bytes, and a
// stored form that does not give back exactly the chunk is refused.
#include "patchcore/ChunkCodec.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// These tests hold the chunk codec to its contract from three sides: what store produces, what
// restore accepts, and whether mayShrink foretells the outcome. Chunks are packed through one
// helper with a fixed last argument, so two calls on the same bytes can be compared. Restore is
// handed the stored bytes together with the chunk's length, which is the promise the result has to
// match.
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
    // The bytes 1f 8b open a gzip member, so the text was really packed and not merely shortened.
    EXPECT_EQ(packed.substr(0, 2), "\x1f\x8b");
    EXPECT_EQ(stored(text), packed);
    // Random bytes offer gzip nothing to gain, so they come back as they went in.
    EXPECT_EQ(stored(random), random);
    EXPECT_EQ(stored(""), "");

    // Covers both stored forms: the text is packed below its 70000 bytes, the random chunk is
    // stored at exactly its own length.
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
    // One bit in the middle changes, so the size and the gzip header still look right and only the
    // contents are wrong.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 1);
    struct Case {
        const char* name;
        std::string stored;
        size_t length;
    };
    // The first two promise 69999 and 70001 bytes for a chunk of 70000. The last two hold ten raw
    // bytes: against 9 they are too many, against 20 they are short enough to be packed but do not
    // start as gzip.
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

TEST(ChunkCodecTest, MayShrinkTellsCompressibleBytesFromRandomOnes)
{
    std::string random = testsupport::randomBytes(65536, 10);
    // Each piece is random in itself, so the only gain lies in matches 1000 bytes back; 66 pieces
    // make 66000 bytes.
    std::string repeated;
    while (repeated.size() < 65536)
        repeated += random.substr(0, 1000);
    std::string text;
    // The multiplier scatters the ids, so neighbouring lines differ by more than a counter: 1
    // gives 7919, 13 gives 102947 % 100003 = 2944.
    for (size_t i = 0; text.size() < 65536; ++i)
        text += "<item id=\"" + std::to_string(i * 7919 % 100003) + "\">\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool mayShrink;
    };
    const Case cases[] = {
        {"random", random, false},
        {"random, short", random.substr(0, 3000), false},
        {"text", text, true},
        {"text, short", text.substr(0, 3000), true},
        {"a random kilobyte over and over", repeated, true},
        {"zeros", std::string(262144, '\0'), true},
        {"nothing", "", false},
    };
    for (const Case& c : cases) {
        auto data = reinterpret_cast<const unsigned char*>(c.bytes.data());
        EXPECT_EQ(ChunkCodec::mayShrink(data, c.bytes.size()), c.mayShrink) << c.name;
        // A promise to shrink is held against store itself; a refusal is not, so a case expecting
        // false checks the forecast alone.
        if (c.mayShrink) {
            EXPECT_LT(ChunkCodec::store(data, c.bytes.size(), 6).size(), c.bytes.size()) << c.name;
        }
    }
}
