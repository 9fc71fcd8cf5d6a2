// checksumFile on a 256 MiB file against the plain 64 KiB read() loop over the
// same file, both from a warm page cache.
#include "patchcore/Crc32.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Compares Crc32::checksumFile with a bare read() loop on one 256 MiB file and prints the ratio of
// their best rates. main() creates the file, reads it once, runs both benchmarks and then deletes
// it. Each benchmark leaves its fastest pass in a variable of this file, from which main() prints
// the summary.
constexpr size_t fileSize = 256u << 20;

std::string benchDir;
std::string benchFile;
// Bytes per second of the fastest pass, kept across all the runs the library makes of a benchmark.
// 0 means that no pass succeeded.
double bestChecksumRate = 0;
double bestReadRate = 0;

void createFile()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/crc32bench-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name afterwards.
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    benchDir = pattern;
    benchFile = benchDir + "/data.bin";
    std::vector<char> block(1u << 20);
    // The fixed seed gives the file the same bytes in every run.
    std::mt19937_64 rng(1);
    int fd = ::open(benchFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (size_t done = 0; fd >= 0 && done < fileSize; done += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            uint64_t word = rng();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, block.data() + i);
        }
        // A failed or short write ends the filling but not the program; the benchmarks then find a
        // length other than fileSize and report an error.
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size()))
            break;
    }
    if (fd < 0 || ::close(fd) != 0) {
        std::perror(benchFile.c_str());
        std::exit(1);
    }
}

void removeFile()
{
    ::unlink(benchFile.c_str());
    ::rmdir(benchDir.c_str());
}

size_t plainRead()
{
    // Static, so that only the first call, which main() makes before the benchmarks, pays for the
    // allocation.
    static std::vector<char> buffer(64 * 1024);
    int fd = ::open(benchFile.c_str(), O_RDONLY | O_CLOEXEC);
    size_t total = 0;
    ssize_t n;
    // End of file and a read error both end the loop, and a failed open gives 0, so the caller has
    // to compare the total with fileSize.
    while (fd >= 0 && (n = ::read(fd, buffer.data(), buffer.size())) > 0)
        total += static_cast<size_t>(n);
    if (fd >= 0)
        ::close(fd);
    return total;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ChecksumFile(benchmark::State& state)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Crc32 crc;
        uint32_t checksum = 0, length = 0;
        if (!crc.checksumFile(benchFile, checksum, length) || length != fileSize) {
            state.SkipWithError("checksumFile failed");
            break;
        }
        benchmark::DoNotOptimize(checksum);
        bestChecksumRate = std::max(bestChecksumRate, fileSize / secondsSince(start));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

void BM_PlainRead64K(benchmark::State& state)
{
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (plainRead() != fileSize) {
            state.SkipWithError("read failed");
            break;
        }
        bestReadRate = std::max(bestReadRate, fileSize / secondsSince(start));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

BENCHMARK(BM_PlainRead64K)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_ChecksumFile)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    createFile();
    plainRead(); // warm the page cache
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFile();
    // A rate is still 0 if its benchmark failed or was filtered out, and there is then no ratio to
    // print.
    if (bestReadRate > 0 && bestChecksumRate > 0)
        std::printf("best: checksumFile %.2f GB/s, read() 64 KiB %.2f GB/s, ratio %.2f (goal >= 0.5)\n",
                    bestChecksumRate / 1e9, bestReadRate / 1e9, bestChecksumRate / bestReadRate);
    return 0;
}
