// Download throughput: a 256 MiB file from nginx on loopback read through
// HttpSite::openFile in 1024-byte reads into a platform::File, beside the
// curl command line writing the same file, in the same run.
#include "patchcore/HttpSite.h"

#include "tests/support/TestSupport.h"

#include "platform/File.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The engine's total is checked against this size, and a curl run that exits with 0 is credited
// with it.
constexpr size_t fileSize = 256u * 1024 * 1024;

// Downloads land in local, apart from the folder nginx serves. Members are destroyed in reverse
// order, so the server object goes before the folder it reads from.
struct Setup {
    testsupport::TempDir root;
    testsupport::TempDir local;
    std::unique_ptr<testsupport::NginxServer> nginx;
    Setup()
    {
        testsupport::writeFile(root / "big.bin", testsupport::randomBytes(fileSize, 42));
        nginx = std::make_unique<testsupport::NginxServer>(root.path());
    }
};

// Must point to a live Setup before the benchmarks run: both of them dereference it without a
// check.
Setup* setup = nullptr;

// Sums over both registrations of a benchmark, so the final ratio weighs all their iterations.
// Megabytes are decimal: 268,435,456 bytes in 0.5 s give 537 MB/s. With no time recorded, as when
// a filter leaves the benchmark out, the rate is 0 instead of a division by zero.
struct Totals {
    double seconds = 0;
    double bytes = 0;
    double megabytesPerSecond() const { return seconds > 0 ? bytes / seconds / 1e6 : 0; }
};
Totals engineTotals;
Totals curlTotals;

void BM_HttpSiteOpenFile(benchmark::State& state)
{
    HttpSite site(setup->nginx->server(), ConnectionMode::directConnection);
    site.setDirectory("");
    std::string target = setup->local / "engine.bin";
    for (auto _ : state) {
        state.PauseTiming();
        platform::removeFile(target);
        state.ResumeTiming();
        // Started once the old file is gone; it covers opening, transfer and both closes.
        auto begin = std::chrono::steady_clock::now();
        auto remote = site.openFile("big.bin");
        if (!remote) {
            state.SkipWithError("openFile failed");
            return;
        }
        platform::File local;
        local.openOrThrow(target, platform::File::Access::write);
        char block[1024];
        size_t total = 0;
        // A count of 0 ends the loop whatever its cause, so total is compared with fileSize
        // afterwards to tell a full download from a short one.
        while (size_t n = remote->read(block, sizeof block)) {
            local.write(block, n);
            total += n;
        }
        remote->close();
        local.close();
        engineTotals.seconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        engineTotals.bytes += static_cast<double>(total);
        if (total != fileSize)
            state.SkipWithError("short download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

void BM_CurlCommandLine(benchmark::State& state)
{
    std::string target = setup->local / "curl.bin";
    std::string command = "curl -s -o '" + target + "' 'http://" + setup->nginx->server() + "/big.bin'";
    for (auto _ : state) {
        // Both write a new file: replacing a large cached one costs more than the download.
        state.PauseTiming();
        platform::removeFile(target);
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        // The measured time includes starting the shell and the curl process.
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("curl failed");
            return;
        }
        curlTotals.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        curlTotals.bytes += static_cast<double>(fileSize);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

// Interleaved, so that both see the same state of the machine.
BENCHMARK(BM_CurlCommandLine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpSiteOpenFile)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// UseRealTime bases the rates on wall-clock time; curl works in a child process, whose CPU time
// the default measure would miss.
BENCHMARK(BM_CurlCommandLine)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpSiteOpenFile)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Built after the arguments are accepted, so a mistyped flag does not cost a 256 MiB file. It
    // stays alive on main's stack until the results are printed.
    Setup shared;
    setup = &shared;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    double engine = engineTotals.megabytesPerSecond();
    double curl = curlTotals.megabytesPerSecond();
    std::printf("HttpSite::openFile, 1024-byte reads: %.0f MB/s\n", engine);
    std::printf("curl -s -o FILE:                     %.0f MB/s\n", curl);
    if (curl > 0)
        std::printf("ratio: %.2f\n", engine / curl);
    return 0;
}
