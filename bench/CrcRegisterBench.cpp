// The checksum's register loops side by side in memory: the one-byte table
// loop (the definition), zlib's crc32, ISA-L's (where it is packaged), our
// carry-less multiply, and the build's own (advanceCrcRegister, what
// Crc32::update runs). Over a 128 KiB block, the size checksumFile reads, and
// over 64 MiB from memory; each the best of five rounds of at least 0.2 s.
// It needs no Google Benchmark, so that the Windows build has it too:
//   wine build-win/bench/bench_CrcRegisterBench.exe > out.txt
//
// GB/s on a shared virtual AMD EPYC (Zen 3), 128 KiB block / 64 MiB:
//   Linux build:  table 0.39 / 0.40, zlib 3.71 / 3.69, ISA-L 12.76 / 10.86,
//                 ours 12.69 / 10.80, the build's (ISA-L) 12.53 / 10.86
//   Windows build under wine: table 0.39 / 0.38, zlib 3.63 / 3.65,
//                 ours 12.49 / 10.32, the build's (ours) 12.59 / 10.49
// So the Windows build runs on ours: over three times zlib's rate, level with ISA-L.
#include "patchcore/Crc32.h"
#include "patchcore/src/checksum/CarrylessCrc.h"
#include "patchcore/src/checksum/CrcRegister.h"

#include <zlib.h>

#if __has_include(<isa-l/crc.h>)
#include <isa-l/crc.h>
#define QUILLET_BENCH_ISAL 1
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Loop = std::function<uint32_t(uint32_t, const unsigned char*, size_t)>;

struct Candidate {
    std::string name;
    Loop loop;
};

std::vector<Candidate> candidates(const Crc32& crc)
{
    std::vector<Candidate> all;
    all.push_back({"table (one byte a step)", [&crc](uint32_t value, const unsigned char* data, size_t n) {
                       for (size_t i = 0; i < n; ++i)
                           value = (value >> 8) ^ crc.tableEntry(static_cast<int>((value ^ data[i]) & 0xFF));
                       return value;
                   }});
    all.push_back({"zlib crc32", [](uint32_t value, const unsigned char* data, size_t n) {
                       return ~static_cast<uint32_t>(crc32(~value, data, static_cast<uInt>(n)));
                   }});
#ifdef QUILLET_BENCH_ISAL
    all.push_back({"ISA-L crc32_gzip_refl", [](uint32_t value, const unsigned char* data, size_t n) {
                       return ~crc32_gzip_refl(~value, data, static_cast<uint64_t>(n));
                   }});
#endif
    if (carrylessCrcSupported())
        all.push_back({"ours (carry-less multiply)", advanceCarrylessCrc});
    all.push_back({"this build's (Crc32::update)", advanceCrcRegister});
    return all;
}

// Bytes per second: the best of five rounds, each over whole passes for at least 0.2 s.
double bestRate(const Loop& loop, const std::vector<unsigned char>& data, size_t block, uint32_t& result)
{
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        const auto begin = std::chrono::steady_clock::now();
        double seconds = 0;
        size_t bytes = 0;
        while (seconds < 0.2) {
            uint32_t value = 0;
            for (size_t pos = 0; pos < data.size(); pos += block)
                value = loop(value, data.data() + pos, std::min(block, data.size() - pos));
            result = value;
            bytes += data.size();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        best = std::max(best, static_cast<double>(bytes) / seconds);
    }
    return best;
}

} // namespace

int main()
{
    Crc32 crc;
    std::vector<unsigned char> data(64u << 20);
    std::mt19937_64 rng(1);
    for (unsigned char& byte : data)
        byte = static_cast<unsigned char>(rng());
    const std::vector<unsigned char> block(data.begin(), data.begin() + (128 << 10));
    std::printf("carry-less multiply on this processor: %s\n", carrylessCrcSupported() ? "yes" : "no");
    std::printf("%-30s %16s %16s\n", "GB/s", "128 KiB block", "64 MiB");
    // The table loop comes first: the others' results are compared with its.
    bool agree = true;
    uint32_t tableBlock = 0, tableWhole = 0;
    const std::vector<Candidate> all = candidates(crc);
    for (const Candidate& candidate : all) {
        uint32_t inBlock = 0, whole = 0;
        const double blockRate = bestRate(candidate.loop, block, block.size(), inBlock);
        const double wholeRate = bestRate(candidate.loop, data, 1u << 20, whole);
        std::printf("%-30s %16.2f %16.2f\n", candidate.name.c_str(), blockRate / 1e9, wholeRate / 1e9);
        if (&candidate == &all.front()) {
            tableBlock = inBlock;
            tableWhole = whole;
        } else if (inBlock != tableBlock || whole != tableWhole) {
            std::printf("  ^ disagrees with the table loop\n");
            agree = false;
        }
    }
    return agree ? 0 : 1;
}
