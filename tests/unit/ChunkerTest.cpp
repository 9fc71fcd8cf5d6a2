// Content-defined chunking: fixed inputs keep fixed boundaries (a published
// chunk store depends on them), a stream splits the same whatever the read
// sizes, and a change or an insertion moves only the chunks next to it.
#include "patchcore/Chunker.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<size_t> lengthsOf(const std::string& data, size_t readSize = 1 << 20)
{
    std::vector<size_t> lengths;
    size_t at = 0;
    Chunker::split(
        [&](unsigned char* buffer, size_t capacity) {
            size_t n = std::min({capacity, readSize, data.size() - at});
            std::memcpy(buffer, data.data() + at, n);
            at += n;
            return n;
        },
        [&](const unsigned char*, size_t length) { lengths.push_back(length); });
    return lengths;
}

// Words from a small vocabulary, like the text and markup of a game's data.
std::string textLike(size_t n, unsigned seed)
{
    static const char* const words[] = {"the ", "quill ", "patch ", "level ", "<item id=\"", "\">\n",
                                        "sprite ", "0.5 ", "texture ", "sound\n", "player ", "map "};
    std::string random = testsupport::randomBytes(n, seed);
    std::string out;
    for (size_t i = 0; out.size() < n; ++i)
        out += words[static_cast<unsigned char>(random[i % random.size()]) % 12];
    out.resize(n);
    return out;
}

std::string joined(const std::vector<size_t>& lengths)
{
    std::string text;
    for (size_t length : lengths)
        text += std::to_string(length) + " ";
    return text;
}

} // namespace

TEST(ChunkerTest, FixedInputsKeepTheirBoundaries)
{
    struct Case {
        const char* name;
        std::string input;
        const char* lengths;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one byte", "x", "1 "},
        {"the minimum", std::string(Chunker::minSize, 'a'), "16384 "},
        {"zeros", std::string(600 * 1024, '\0'), "262144 262144 90112 "},
        {"random", testsupport::randomBytes(1 << 20, 1),
         "72663 75728 69742 84269 93268 20656 76553 84842 95019 151310 70646 20148 76067 37187 20478 "},
        {"text", textLike(1 << 20, 2),
         "83097 68111 75071 70524 67369 72161 73464 79166 60626 111339 70900 146310 68179 2259 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(joined(lengthsOf(c.input)), c.lengths) << c.name;
}

TEST(ChunkerTest, ReadSizesDoNotMoveTheBoundaries)
{
    std::string data = testsupport::randomBytes(3 << 20, 3) + std::string(700 * 1024, '\0') + textLike(1 << 20, 4);
    std::vector<size_t> whole = lengthsOf(data);
    for (size_t readSize : {size_t{1}, size_t{4093}, Chunker::maxSize - 1, Chunker::maxSize + 7})
        EXPECT_EQ(lengthsOf(data, readSize), whole) << readSize;
    size_t total = 0;
    for (size_t i = 0; i < whole.size(); ++i) {
        total += whole[i];
        EXPECT_LE(whole[i], Chunker::maxSize) << i;
        if (i + 1 < whole.size()) {
            EXPECT_GE(whole[i], Chunker::minSize) << i;
        }
    }
    EXPECT_EQ(total, data.size());
}

// What a re-release does to a file: bytes inserted near the start and a
// region changed further on. Every chunk away from the two places is still
// there, with its bytes.
TEST(ChunkerTest, ChangesMoveOnlyTheChunksNearThem)
{
    struct Case {
        const char* name;
        std::string old;
    };
    const Case cases[] = {
        {"random", testsupport::randomBytes(8 << 20, 5)},
        {"text", textLike(8 << 20, 6)},
    };
    for (const Case& c : cases) {
        std::string changed = c.old;
        changed.insert(1000, std::string(100, 'Q'));
        for (size_t i = 0; i < 64 * 1024; ++i)
            changed[5 << 20 | i] = static_cast<char>(changed[5 << 20 | i] ^ 0x5a);
        auto chunksOf = [](const std::string& data) {
            std::vector<std::string> chunks;
            size_t at = 0;
            for (size_t length : lengthsOf(data)) {
                chunks.push_back(data.substr(at, length));
                at += length;
            }
            return chunks;
        };
        std::vector<std::string> before = chunksOf(c.old);
        std::vector<std::string> after = chunksOf(changed);
        std::sort(before.begin(), before.end());
        size_t newBytes = 0;
        for (const std::string& chunk : after)
            if (!std::binary_search(before.begin(), before.end(), chunk))
                newBytes += chunk.size();
        // The insertion costs a chunk or two, the changed region its own
        // 64 KiB and the chunks it touches at either end.
        EXPECT_LE(newBytes, 64 * 1024 + 4 * Chunker::maxSize) << c.name;
        EXPECT_GE(newBytes, 64 * 1024) << c.name;
        // Average sizes near the target: the sizes are what the index and
        // the requests are planned on.
        double average = static_cast<double>(changed.size()) / static_cast<double>(after.size());
        EXPECT_GT(average, 0.75 * Chunker::averageSize) << c.name;
        EXPECT_LT(average, 1.5 * Chunker::averageSize) << c.name;
    }
}

// Cutting a block in parts on several threads gives exactly the chunks of
// cutting it in turn: on random and text-like bytes (the parts fall in step
// at once), on long runs of one byte (they never do) and on blocks that end
// the input or do not.
TEST(ChunkerTest, ABlockCutInPartsGivesTheChunksCutInTurn)
{
    std::string text;
    for (size_t i = 0; text.size() < (6u << 20); ++i)
        text += "<item id=\"" + std::to_string(i * 2654435761u % 1000003) + "\">\n";
    const std::string random = testsupport::randomBytes(6u << 20, 31);
    const std::string zeros(3u << 20, '\0');
    const struct {
        const char* name;
        std::string bytes;
    } blocks[] = {
        {"random", random},
        {"text", text.substr(0, 6u << 20)},
        {"runs of one byte between", random.substr(0, 1u << 20) + zeros + random.substr(0, 2u << 20) + zeros},
        {"small", random.substr(0, 700000)},
    };
    for (const auto& block : blocks)
        for (bool ends : {true, false})
            for (unsigned threads : {1u, 2u, 3u, 4u, 7u}) {
                const auto* data = reinterpret_cast<const unsigned char*>(block.bytes.data());
                std::vector<size_t> inTurn;
                size_t at = 0;
                while (at < block.bytes.size() && (ends || block.bytes.size() - at >= Chunker::maxSize)) {
                    inTurn.push_back(Chunker::cut(data + at, block.bytes.size() - at));
                    at += inTurn.back();
                }
                std::vector<size_t> inParts{12345}; // appended to
                EXPECT_EQ(Chunker::cutBlock(data, block.bytes.size(), ends, threads, inParts), at)
                    << block.name << " " << ends << " " << threads;
                inTurn.insert(inTurn.begin(), 12345);
                EXPECT_EQ(inParts, inTurn) << block.name << " " << ends << " " << threads;
            }
}
