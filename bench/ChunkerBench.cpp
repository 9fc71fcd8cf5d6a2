// Chunking speed on 256 MiB in memory (half text-like, half random, in
// 1 MiB blocks): the boundaries alone, and the boundaries with every chunk's
// SHA-256, which is what chunking a local file costs the update. The goal is
// 1 GB/s or more for the boundaries.
#include "patchcore/Chunker.h"
#include "patchcore/Sha256.h"

#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Measures how fast Chunker finds chunk boundaries in one fixed 256 MiB string, with and without
// hashing the chunks. split() streams the string through Chunker::split by way of a reading and a
// chunk callback, while BM_BoundariesInParts passes Chunker::cutBlock pointers straight into it.
// The string is built on first use and shared by the benchmarks, which report bytes per second and
// the number of chunks.
constexpr size_t dataSize = 256u << 20;

const std::string& benchData()
{
    static const std::string data = [] {
        static const char* const words[] = {"the ", "quill ", "patch ", "level ", "<item id=\"", "\">\n",
                                            "sprite ", "0.5 ", "texture ", "sound\n", "player ", "map "};
        std::string out;
        out.reserve(dataSize);
        std::string random = testsupport::randomBytes(dataSize / 2, 11);
        // Even blocks take successive MiB of random: block 254 takes the one at 127 MiB, the last
        // there is.
        for (size_t block = 0; block < dataSize >> 20; ++block) {
            if (block % 2 == 0) {
                out.append(random, (block / 2) << 20, 1u << 20);
            } else {
                std::string text;
                // Random bytes choose the words, starting at block * 4096, so at 12,288 for block
                // 3. The shortest word has 3 bytes, so a block needs at most about 350,000 of them
                // and stays well inside random.
                for (size_t i = 0; text.size() < (1u << 20); ++i)
                    text += words[static_cast<unsigned char>(random[(block << 12) + i]) % 12];
                out.append(text, 0, 1u << 20);
            }
        }
        return out;
    }();
    return data;
}

void split(benchmark::State& state, bool hashed)
{
    // Fetched outside the loop, so that building the string is not timed.
    const std::string& data = benchData();
    Sha256 sha;
    for (auto _ : state) {
        size_t at = 0;
        size_t chunks = 0;
        Chunker::split(
            [&](unsigned char* buffer, size_t capacity) {
                // Once the string is used up this is 0, and returning 0 is how the callback
                // reports the end.
                size_t n = std::min(capacity, data.size() - at);
                std::memcpy(buffer, data.data() + at, n);
                at += n;
                return n;
            },
            [&](const unsigned char* bytes, size_t length) {
                if (hashed) {
                    sha.update(bytes, length);
                    benchmark::DoNotOptimize(sha.finish());
                }
                ++chunks;
            });
        benchmark::DoNotOptimize(chunks);
        state.counters["chunks"] = static_cast<double>(chunks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

void BM_Boundaries(benchmark::State& state)
{
    split(state, false);
}
void BM_BoundariesAndHashes(benchmark::State& state)
{
    split(state, true);
}

// What the update does with the local file: 16 MiB blocks, each cut in
// parts on state.range(0) threads.
void BM_BoundariesInParts(benchmark::State& state)
{
    const std::string& data = benchData();
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    constexpr size_t block = 16u << 20;
    std::vector<size_t> lengths;
    for (auto _ : state) {
        lengths.clear();
        // Each window starts where the previous call's cuts ended and spans 16 MiB plus maxSize,
        // or what is left. The flag turns true when the window reaches the end of the data, at the
        // latest from at = 240 MiB.
        for (size_t at = 0; at < data.size();)
            at += Chunker::cutBlock(bytes + at, std::min(block + Chunker::maxSize, data.size() - at),
                                    at + block + Chunker::maxSize >= data.size(),
                                    static_cast<unsigned>(state.range(0)), lengths);
        benchmark::DoNotOptimize(lengths.data());
        state.counters["chunks"] = static_cast<double>(lengths.size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}

} // namespace

BENCHMARK(BM_Boundaries)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BoundariesAndHashes)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_BoundariesInParts)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(2);

BENCHMARK_MAIN();
