// The file checksum: its table, the worked values, and agreement with the
// one-byte definition and with the common CRC-32 of zlib and ISA-L; our
// carry-less multiply (the Windows build's loop) against the one-byte loop.
#include "patchcore/Crc32.h"
#include "patchcore/src/checksum/CarrylessCrc.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <random>
#include <thread>

// ISA-L is the checksum's engine where it is packaged; the Windows build runs on zlib.
#if __has_include(<isa-l/crc.h>)
#include <isa-l/crc.h>
// Guards both the ISA-L helper and the assertion that calls it, so without the header the other
// comparisons still build and run.
#define QUILLET_TEST_ISAL 1
#endif
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using testsupport::TempDir;
using testsupport::writeFile;

namespace {

// The definition: one table lookup per byte.
uint32_t oneByteLoop(const Crc32& crc, const std::string& data, uint32_t value = 0)
{
    // The register starts at value and is not inverted before or after the loop. Empty data
    // therefore returns value unchanged, and a result can be passed back in to continue over the
    // next bytes.
    for (unsigned char b : data)
        value = (value >> 8) ^ crc.tableEntry(static_cast<int>((value ^ b) & 0xFF));
    return value;
}

// zlib inverts the register on entry and again on exit. Complementing the argument and the result
// cancels both, leaving the plain register of oneByteLoop: for value 0 and no data, crc32 gets and
// returns 0xFFFFFFFF, which becomes 0. The pointer must not be null even for empty data, as zlib
// answers 0 for a null buffer.
uint32_t viaZlib(const std::string& data, uint32_t value)
{
    return ~static_cast<uint32_t>(
        crc32(~value, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

#ifdef QUILLET_TEST_ISAL
// ISA-L's gzip variant inverts on entry and exit as zlib does, so the same two complements apply.
uint32_t viaIsal(const std::string& data, uint32_t value)
{
    return ~crc32_gzip_refl(~value, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}
#endif

// update changes its third argument in place; taking value by copy here lets callers pass a
// constant start. The length is a signed 32-bit count, so data has to stay below 2 GiB.
uint32_t updated(const Crc32& crc, const std::string& data, uint32_t value = 0)
{
    crc.update(data.data(), static_cast<int32_t>(data.size()), value);
    return value;
}

} // namespace

// Bit i of the low bits moves to position bits - 1 - i. For 0x1234 with 8 bits, only 0x34
// (00110100) counts, and it reads backwards as 00101100, which is 0x2C.
TEST(Crc32, ReflectReversesTheLowBits)
{
    struct Case {
        uint32_t value;
        int bits;
        uint32_t expected;
    } cases[] = {
        {0x01, 8, 0x80},
        {0x80, 8, 0x01},
        {0xF0, 8, 0x0F},
        {0x1234, 8, 0x2C}, // bits above the low 8 are dropped
        {0x00000001, 32, 0x80000000},
        {0x04C11DB7, 32, 0xEDB88320},
        {0xFFFFFFFF, 32, 0xFFFFFFFF},
        {0, 32, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Crc32::reflect(c.value, c.bits), c.expected) << std::hex << c.value << " " << c.bits;
}

TEST(Crc32, TableIsTheReflectedCrc32Table)
{
    Crc32 crc;
    EXPECT_EQ(crc.tableEntry(0), 0u);
    EXPECT_EQ(crc.tableEntry(1), 0x77073096u);
    // Entry 128 is the reversed polynomial itself: seven shifts bring 0x80 down to 1 without an
    // XOR, and the eighth shifts that bit out and XORs the polynomial into 0.
    EXPECT_EQ(crc.tableEntry(128), 0xEDB88320u);
    EXPECT_EQ(crc.tableEntry(255), 0x2D02EF8Du);
    // Every entry against the usual bitwise form with the reversed polynomial.
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        ASSERT_EQ(crc.tableEntry(static_cast<int>(i)), c) << i;
    }
}

// These are values of the register started at 0 with no final inversion, so "123456789" does not
// give the widely quoted CRC-32 check value 0xCBF43926.
TEST(Crc32, WorkedValues)
{
    Crc32 crc;
    struct Case {
        std::string data;
        uint32_t expected;
    } cases[] = {
        {"", 0u},
        {"abc", 3395655888u},
        {"123456789", 771566984u},
    };
    TempDir dir;
    for (const Case& c : cases) {
        EXPECT_EQ(updated(crc, c.data), c.expected) << c.data;
        EXPECT_EQ(oneByteLoop(crc, c.data), c.expected) << c.data;
        writeFile(dir / "f", c.data);
        // Both start at 1 because the empty file must yield 0 for each: outputs left unwritten
        // would otherwise pass.
        uint32_t checksum = 1, length = 1;
        ASSERT_TRUE(crc.checksumFile(dir / "f", checksum, length));
        EXPECT_EQ(checksum, c.expected) << c.data;
        EXPECT_EQ(length, c.data.size());
    }
}

TEST(Crc32, ZeroOrNegativeLengthLeavesTheValue)
{
    Crc32 crc;
    uint32_t value = 0xDEADBEEF;
    crc.update("abc", 0, value);
    EXPECT_EQ(value, 0xDEADBEEFu);
    // The length is signed, and a negative one must count as nothing to do; converted to an
    // unsigned size it would become a huge count and read far past the text.
    crc.update("abc", -5, value);
    EXPECT_EQ(value, 0xDEADBEEFu);
}

TEST(Crc32, UpdateAgreesWithTheDefinitionAndBothLibraries)
{
    Crc32 crc;
    // A fixed seed makes the start values the same in each run, so a failure repeats.
    std::mt19937 rng(12345);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 5000; ++n)
        lengths.push_back(n);
    for (size_t n : {65535u, 65536u, 65537u, 262143u, 262144u, 1048576u + 13})
        lengths.push_back(n);
    for (size_t n : lengths) {
        const std::string data = testsupport::randomBytes(n, static_cast<unsigned>(n));
        // Every third length starts from 0, as a fresh checksum does; the others start from a
        // random register, as a continued one would.
        const uint32_t start = (n % 3 == 0) ? 0 : rng();
        const uint32_t expected = oneByteLoop(crc, data, start);
        ASSERT_EQ(updated(crc, data, start), expected) << "length " << n;
        ASSERT_EQ(viaZlib(data, start), expected) << "length " << n;
#ifdef QUILLET_TEST_ISAL
        ASSERT_EQ(viaIsal(data, start), expected) << "length " << n;
#endif
    }
}

TEST(Crc32, CarrylessMultiplyAgreesWithTheOneByteLoop)
{
    if (!carrylessCrcSupported())
        GTEST_SKIP() << "this processor has no PCLMULQDQ";
    Crc32 crc;
    struct Case {
        size_t length;
        size_t offset; // from a 64-byte boundary
        uint32_t start;
    };
    std::vector<Case> cases;
    // Every length through the 64-byte step, the 16-byte blocks after it and
    // the tail, from every alignment and from registers with high and low bits set.
    for (size_t length = 0; length <= 300; ++length)
        for (size_t offset = 0; offset < 16; ++offset)
            cases.push_back({length, offset, offset % 3 == 0 ? 0u : offset % 3 == 1 ? 0xFFFFFFFFu : 0x9E3779B9u});
    for (size_t length : {4095u, 4096u, 65536u + 63, 1048576u + 13, (4u << 20) + 17})
        cases.push_back({length, 5, 0x12345678u});

    // The 128 spare bytes cover the step to the boundary (at most 64), the offset of 5 and the 17
    // bytes by which the longest case exceeds 4 MiB.
    const std::string data = testsupport::randomBytes((4u << 20) + 128, 77);
    // Moves 1 to 64 bytes forward to a 64-byte boundary: an address 16 past one moves 48, and one
    // already on it moves a full 64. Offsets from base are then true alignments, wherever the
    // string was allocated.
    const char* base = data.data() + (64 - reinterpret_cast<uintptr_t>(data.data()) % 64);
    for (const Case& c : cases) {
        // The copy serves only the reference loops. The carry-less routine gets the pointer into
        // data, because a copy would lose the alignment under test.
        const std::string part(base + c.offset, c.length);
        const uint32_t expected = oneByteLoop(crc, part, c.start);
        ASSERT_EQ(advanceCarrylessCrc(c.start, reinterpret_cast<const unsigned char*>(base + c.offset), c.length),
                  expected)
            << "length " << c.length << " offset " << c.offset;
        ASSERT_EQ(viaZlib(part, c.start), expected) << "length " << c.length;
    }

    // Chained over pieces of every size around the step, the register carried on.
    const std::string whole(base, 1u << 20);
    const uint32_t expected = oneByteLoop(crc, whole);
    std::mt19937 rng(3);
    uint32_t value = 0;
    for (size_t pos = 0; pos < whole.size();) {
        // Pieces are 0 to 199 bytes long. An empty piece must leave the register alone, and the
        // loop goes on to the next draw.
        const size_t n = std::min<size_t>(rng() % 200, whole.size() - pos);
        value = advanceCarrylessCrc(value, reinterpret_cast<const unsigned char*>(whole.data() + pos), n);
        pos += n;
    }
    EXPECT_EQ(value, expected);
}

TEST(Crc32, UnalignedStartsAgree)
{
    Crc32 crc;
    const std::string data = testsupport::randomBytes(4096 + 64, 99);
    // Each start runs to the same end, so the length shrinks as the offset grows, from 4096 bytes
    // down to 4033, and the tail varies along with the alignment.
    for (size_t offset = 0; offset < 64; ++offset) {
        const std::string part = data.substr(offset, 4096 - offset);
        uint32_t value = 0;
        crc.update(data.data() + offset, static_cast<int32_t>(part.size()), value);
        ASSERT_EQ(value, oneByteLoop(crc, part)) << offset;
    }
}

TEST(Crc32, BlockBoundariesDoNotMatter)
{
    Crc32 crc;
    const std::string data = testsupport::randomBytes(300000, 5);
    const uint32_t whole = updated(crc, data);
    // Most sizes leave a short last piece: 99999 gives three full blocks and then 3 bytes.
    for (size_t block : {1u, 7u, 1023u, 1024u, 1025u, 65536u, 99999u}) {
        uint32_t value = 0;
        for (size_t pos = 0; pos < data.size(); pos += block) {
            size_t n = std::min(block, data.size() - pos);
            crc.update(data.data() + pos, static_cast<int32_t>(n), value);
        }
        EXPECT_EQ(value, whole) << block;
    }
}

TEST(Crc32, ChecksumFileOfFilesAroundItsBufferSize)
{
    Crc32 crc;
    TempDir dir;
    // Large files take the two-thread path; their sizes straddle its threshold and its blocks.
    for (size_t n : {1u, 1023u, 1024u, 1025u, 262143u, 262144u, 262145u, 1000001u, (8u << 20) - 1, 8u << 20,
                     (8u << 20) + 1, (20u << 20) + 13}) {
        const std::string data = testsupport::randomBytes(n, static_cast<unsigned>(n) + 1);
        writeFile(dir / "f", data);
        uint32_t checksum = 0, length = 0;
        // Stops the test on failure, since a false answer leaves the outputs at 0 and the
        // comparisons below would only add noise.
        ASSERT_TRUE(crc.checksumFile(dir / "f", checksum, length)) << n;
        EXPECT_EQ(checksum, oneByteLoop(crc, data)) << n;
        EXPECT_EQ(length, n);
    }
}

TEST(Crc32, ChecksumFileTakesWindowsNames)
{
    Crc32 crc;
    TempDir dir;
    writeFile(dir / "data/x.dat", "abc");
    uint32_t checksum = 0, length = 0;
    // The backslashes are appended as text to the directory's path. On a POSIX system they are
    // ordinary name characters, so the file is found only if checksumFile turns them into
    // separators.
    ASSERT_TRUE(crc.checksumFile(dir.path() + "\\data\\x.dat", checksum, length));
    EXPECT_EQ(checksum, 3395655888u);
    EXPECT_EQ(length, 3u);
}

TEST(Crc32, UnreadableFilesAnswerFalseAndLeaveTheOutputs)
{
    Crc32 crc;
    TempDir dir;
    // On POSIX systems a directory can be opened for reading and fails only when read, so it
    // reaches a later step than the missing file does.
    ASSERT_TRUE(std::filesystem::create_directory(dir / "adir"));
    std::vector<std::string> names = {dir / "missing", dir / "adir"};
#ifndef _WIN32
    writeFile(dir / "secret", "abc");
    ASSERT_EQ(::chmod((dir / "secret").c_str(), 0), 0);
    // Root may read a file whatever its mode bits say, so for root this file would be readable and
    // the expectation false.
    if (::geteuid() != 0)
        names.push_back(dir / "secret");
#endif
    for (const std::string& name : names) {
        // Distinct non-zero marks, so an output cleared or partly filled before the failure shows
        // up.
        uint32_t checksum = 17, length = 23;
        EXPECT_FALSE(crc.checksumFile(name, checksum, length)) << name;
        EXPECT_EQ(checksum, 17u) << name;
        EXPECT_EQ(length, 23u) << name;
    }
}

TEST(Crc32, ConcurrentChecksAgree)
{
    TempDir dir;
    constexpr int threads = 8;
    std::vector<std::string> data;
    for (int t = 0; t < threads; ++t) {
        // Each thread's file has its own seed and length, so state shared between checks would
        // show as a wrong checksum.
        data.push_back(
            testsupport::randomBytes(600000 + static_cast<size_t>(t) * 4099, 40u + static_cast<unsigned>(t)));
        writeFile(dir / testsupport::numbered("f", t), data.back());
    }
    // One slot per thread, written by that thread alone, so no lock is needed; the vector is
    // compared only after the joins.
    std::vector<int> mismatches(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the workers run; the
        // rest is shared by reference and outlives them.
        workers.emplace_back([&, t] {
            const uint32_t expected = viaZlib(data[static_cast<size_t>(t)], 0);
            for (int round = 0; round < 20; ++round) {
                // A new object in each round puts construction under concurrent use as well as the
                // reading.
                Crc32 crc;
                uint32_t checksum = 0, length = 0;
                if (!crc.checksumFile(dir / testsupport::numbered("f", t), checksum, length) ||
                    checksum != expected)
                    ++mismatches[static_cast<size_t>(t)];
            }
        });
    }
    for (std::thread& w : workers)
        w.join();
    EXPECT_EQ(mismatches, std::vector<int>(threads, 0));
}
