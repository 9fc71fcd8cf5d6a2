// Publishing a 512 MiB release of 5,000 files with mkpatchlist (into an empty
// folder and over the same release), next to what checksumming the same files
// costs (the client's Crc32::checksumFile, one file after the other). Both run
// on files in the page cache.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "patchcore/Crc32.h"
#include "tests/support/TestSupport.h"

namespace fs = std::filesystem;

namespace {

constexpr int fileCount = 5000;
constexpr int64_t releaseBytes = 512LL * 1024 * 1024;

struct Release {
    testsupport::TempDir dir;
    std::vector<std::string> files;

    Release()
    {
        uint64_t state = 0x9E3779B97F4A7C15ULL;
        std::vector<char> block(releaseBytes / fileCount + 1);
        for (int i = 0; i < fileCount; ++i) {
            // Sizes vary around the mean so that blocks do not line up.
            size_t size = releaseBytes / fileCount + (i % 7) * 13 - 39;
            for (size_t j = 0; j + 8 <= block.size(); j += 8) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                std::memcpy(&block[j], &state, 8);
            }
            std::string name = "dir" + std::to_string(i % 50) + "/sub" + std::to_string(i % 7) + "/file" +
                               std::to_string(i) + ".bin";
            fs::create_directories(fs::path(dir.path() + "/release/" + name).parent_path());
            std::ofstream out(dir.path() + "/release/" + name, std::ios::binary);
            out.write(block.data(), static_cast<std::streamsize>(size));
            files.push_back(dir.path() + "/release/" + name);
        }
    }
};

Release& release()
{
    static Release instance;
    return instance;
}

void BM_ChecksumRelease(benchmark::State& state)
{
    Release& r = release();
    for (auto _ : state) {
        for (const std::string& file : r.files) {
            Crc32 crc;
            uint32_t checksum = 0, length = 0;
            benchmark::DoNotOptimize(crc.checksumFile(file, checksum, length));
        }
    }
    state.SetBytesProcessed(state.iterations() * releaseBytes);
}

bool runPublisher(const Release& r, const std::string& server, const std::string& jobs)
{
    std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";
    pid_t pid = fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execl(tool.c_str(), tool.c_str(), "--jobs", jobs.c_str(), (r.dir.path() + "/release").c_str(),
                server.c_str(), "client.lst", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Into an empty server folder.
void BM_Publish(benchmark::State& state)
{
    Release& r = release();
    std::string server = r.dir.path() + "/server";
    std::string jobs = std::to_string(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(server);
        state.ResumeTiming();
        if (!runPublisher(r, server, jobs))
            state.SkipWithError("mkpatchlist failed");
    }
    state.SetBytesProcessed(state.iterations() * releaseBytes);
}

// Over the same release already published there: every file is staged and
// then replaces its live names.
void BM_Republish(benchmark::State& state)
{
    Release& r = release();
    std::string server = r.dir.path() + "/server";
    std::string jobs = std::to_string(state.range(0));
    fs::remove_all(server);
    if (!runPublisher(r, server, jobs))
        state.SkipWithError("mkpatchlist failed");
    for (auto _ : state) {
        if (!runPublisher(r, server, jobs))
            state.SkipWithError("mkpatchlist failed");
    }
    state.SetBytesProcessed(state.iterations() * releaseBytes);
}

} // namespace

BENCHMARK(BM_ChecksumRelease)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Publish)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Republish)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

BENCHMARK_MAIN();
