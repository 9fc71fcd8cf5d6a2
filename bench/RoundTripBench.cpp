// Downloads a round trip away: nginx behind a relay that delays each
// direction by 20 ms (40 ms round trip). 2,000 missing files of 4 KiB in 20
// folders fetched by the engine with PARALLEL_DOWNLOADS of 8, 4 and 1, beside
// curl --parallel --parallel-max 8 and a sequential curl -K over the same
// relay in the same run; and a 64 MiB transfer cut at half way, where what
// the retry moves is measured against the file's size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/DelayRelay.h"
#include "patchcore/ClientPatcher.h"
#include "patchcore/Crc32.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int fileCount = 2000;
constexpr size_t fileBytes = 4096;
constexpr std::chrono::milliseconds oneWay(20);

// Keeps the last message shown, so that a failed run can be reported with the engine's own words.
class QuietListener : public ProgressListener {
public:
    void showMessage(std::string text) override { lastMessage = std::move(text); }
    std::string lastMessage;
};

// The checksum comes back through the reference argument, which starts at 0. The length is cast to
// int32_t, so data must stay below 2 GiB; the largest input here is 64 MiB.
uint32_t crcOf(const std::string& data)
{
    Crc32 crc;
    uint32_t value = 0;
    crc.update(data.data(), static_cast<int32_t>(data.size()), value);
    return value;
}

// The relay needs the port of a running nginx, so it is created second; as the later member it is
// also destroyed first. Engine and curl both get the relay's address, never nginx's own, so both
// pay the same delay.
struct Far {
    testsupport::TempDir root;
    testsupport::TempDir server;
    std::unique_ptr<testsupport::NginxServer> nginx;
    std::unique_ptr<DelayRelay> relay;
    std::string install;
    std::string curlList;
    std::string curlOut;

    Far()
    {
        install = root / "inst";
        curlOut = root / "curl";
        // Named as CLIENT_EXE in the configurations: a script with no commands, which exits with 0
        // at once. It needs the execute bit set below.
        testsupport::writeFile(install + "/true.sh", "#!/bin/sh\n");
        std::system(("chmod 755 '" + install + "/true.sh'").c_str());
        std::string list = "<Head>\n";
        std::string block = testsupport::randomBytes(fileBytes, 7);
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        relay = std::make_unique<DelayRelay>(nginx->port(), oneWay);
        for (int i = 0; i < fileCount; ++i) {
            std::string name = testsupport::numbered("f", i) + ".bin";
            std::string dir = testsupport::numbered("d", i % 20);
            // Overwrites the first four bytes with the index, so no two files are alike and each
            // needs its own CRC; the rest of the random block is shared.
            std::memcpy(block.data(), &i, sizeof i);
            // The backslash is part of the file's name, not a folder separator: all 2,000 files
            // lie directly in "patch". In the curl URLs it is written as %5C.
            testsupport::writeFile(server / ("patch/" + dir + "\\" + name), block);
            list += "<File Name=" + name + " Path=" + dir + " Size=" + std::to_string(block.size()) +
                    " CRC=" + std::to_string(crcOf(block)) + ">\n";
            // curl pairs each url line with the output line that follows, so the two must be
            // appended together and in this order.
            curlList += "url = \"http://" + relay->server() + "/patch/" + dir + "%5C" + name + "\"\n";
            curlList += "output = \"" + curlOut + "/" + dir + "/" + name + "\"\n";
        }
        testsupport::writeFile(server / "patch/small.txt", list);
        testsupport::writeFile(root / "curl.list", curlList);
    }

    // An engine configuration over the relay with n connections.
    void configure(PatchConfig& config, int connections, const std::string& listName = "small.txt")
    {
        // The name depends on the connection count alone, so BM_Engine with 1 and
        // BM_ResumeAfterCut write the same file with different lists. That works because each call
        // writes the file just before loading it.
        const std::string path = root / (testsupport::numbered("c", connections) + ".cfg");
        testsupport::writeFile(path, "HTTP_SERVER=" + relay->server() + "\nHTTP_DIR=/patch\nLATEST_CLIENT=" +
                                         listName + "\nCLIENT_EXE=true.sh\nPARALLEL_DOWNLOADS=" +
                                         std::to_string(connections) + "\n");
        config.load(path);
    }
};

// Built on the first call. The benchmarks call it before their loops and report manual times, so
// the setup is not measured.
Far& far()
{
    static Far instance;
    return instance;
}

// Returns wall-clock seconds, shell and process start included, or -1 if the command fails;
// callers test for a negative value.
double timed(const std::string& command)
{
    auto begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Deletes the 20 download folders one by one because the install folder itself must survive: it
// holds true.sh. The count matches the i % 20 in Far.
void removeInstalled(const std::string& install)
{
    for (int d = 0; d < 20; ++d)
        testsupport::removeTree(install + "/" + testsupport::numbered("d", d));
}

// Time of the last parallel curl run, which BM_Engine divides by its own. BM_CurlParallel8
// therefore has to be registered first; if it was filtered out (0) or failed (-1), BM_Engine
// leaves the ratio out.
double curlParallelSeconds = 0;

void BM_CurlParallel8(benchmark::State& state)
{
    Far& f = far();
    for (auto _ : state) {
        testsupport::removeTree(f.curlOut);
        const double seconds =
            timed("curl -s --create-dirs --parallel --parallel-max 8 -K '" + (f.root / "curl.list") + "' 2>/dev/null");
        if (seconds < 0)
            state.SkipWithError("curl failed");
        curlParallelSeconds = seconds;
        state.SetIterationTime(seconds);
    }
    // The library multiplies this by the iterations and divides by the total time: 3 runs of 2,000
    // files in 30 s give 200 files per second.
    state.counters["files_per_s"] = benchmark::Counter(fileCount, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_CurlSequential(benchmark::State& state)
{
    Far& f = far();
    for (auto _ : state) {
        testsupport::removeTree(f.curlOut);
        const double seconds = timed("curl -s --create-dirs -K '" + (f.root / "curl.list") + "'");
        if (seconds < 0)
            state.SkipWithError("curl failed");
        state.SetIterationTime(seconds);
    }
}

void BM_Engine(benchmark::State& state)
{
    Far& f = far();
    const int connections = static_cast<int>(state.range(0));
    PatchConfig config;
    f.configure(config, connections);
    testsupport::ScopedCwd cwd(f.install);
    // Sum over the iterations, for the comparison with curl: a curl run of 10 s against three
    // engine runs totalling 27 s gives 10 * 3 / 27 = 1.11, the engine being faster.
    double total = 0;
    for (auto _ : state) {
        removeInstalled(f.install);
        Patcher::releaseEngineForTesting();
        // Declared before the engine, which is given its address, so it is destroyed after it.
        QuietListener listener;
        auto engine = ClientPatcher::create(&config, &listener);
        engine->addArgument("Patch.exe");
        auto begin = std::chrono::steady_clock::now();
        engine->run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        total += seconds;
        state.SetIterationTime(seconds);
        if (engine->outcome() != RunOutcome::succeeded)
            state.SkipWithError(("the update failed: " + listener.lastMessage).c_str());
    }
    // Goal at 8 connections: 1.0 or more (the engine at least as fast as curl --parallel-max 8).
    if (curlParallelSeconds > 0 && total > 0)
        state.counters["vs_curl_parallel8"] = curlParallelSeconds * static_cast<double>(state.iterations()) / total;
    state.counters["files_per_s"] = benchmark::Counter(fileCount, benchmark::Counter::kIsIterationInvariantRate);
}

// A 64 MiB file whose transfer is cut at half way: the run's retry asks for
// the rest; the share of the file it moves is the goal (at most 0.55).
void BM_ResumeAfterCut(benchmark::State& state)
{
    Far& f = far();
    constexpr size_t bigBytes = 64u * 1024 * 1024;
    // Static, like the flag below, so that entering the function again neither regenerates nor
    // republishes the 64 MiB.
    static const std::string big = testsupport::randomBytes(bigBytes, 9);
    static bool published = false;
    if (!published) {
        testsupport::writeFile(f.server / "patch/b\\big.bin", big);
        testsupport::writeFile(f.server / "patch/big.txt", "<Head>\n<File Name=big.bin Path=b Size=" +
                                                               std::to_string(big.size()) +
                                                               " CRC=" + std::to_string(crcOf(big)) + ">\n");
        published = true;
    }
    PatchConfig config;
    f.configure(config, 1, "big.txt");
    testsupport::ScopedCwd cwd(f.install);
    double share = 0;
    for (auto _ : state) {
        testsupport::removeTree(f.install + "/b");
        Patcher::releaseEngineForTesting();
        QuietListener listener;
        auto engine = ClientPatcher::create(&config, &listener);
        engine->addArgument("Patch.exe");
        // The list and the heads are small beside half the file.
        f.relay->cutAfter(static_cast<int64_t>(bigBytes / 2));
        auto begin = std::chrono::steady_clock::now();
        engine->run();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        // Success alone is not enough: a run in which the cut never happened would leave nothing
        // to measure.
        if (engine->outcome() != RunOutcome::succeeded || !f.relay->cutDone())
            state.SkipWithError(("the update failed: " + listener.lastMessage).c_str());
        // The cut comes at 33,554,432 bytes, so a retry that fetches just the rest gives about 0.5
        // and one that starts over about 1.0. Each iteration overwrites the value; the last is
        // reported.
        share = static_cast<double>(f.relay->bytesAfterCut()) / static_cast<double>(bigBytes);
    }
    state.counters["second_run_share"] = share;
}

} // namespace

BENCHMARK(BM_CurlParallel8)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Engine)->Arg(8)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
// One request after another with a 40 ms round trip takes at least 2,000 * 0.04 = 80 s, so a
// single iteration is already long.
BENCHMARK(BM_CurlSequential)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Engine)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResumeAfterCut)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
