// A delta update of a 256 MiB file (half text-like, half random, in 1 MiB
// blocks) from a chunked server over loopback HTTP from nginx. Release 2
// changes 1% of it in scattered 64 KiB regions and inserts 100 bytes near the
// start. Beside it, in the same run, the reference: a `zstd --patch-from=OLD
// NEW -19 --long=27` delta of the two, fetched with curl and applied with
// `zstd -d --patch-from` (with room for the old file's window, which is
// larger than --long=27 allows on the decoding side). Goals: the update fetches at most 3 times the
// delta's bytes, and takes no longer than fetching and applying the delta.
// The engine puts the file on the disk before it installs it, which zstd does
// not: time_vs_zstd_flushed compares with the reference followed by `sync FILE`.
// And publishing release 2 into an empty folder with --chunks, beside the same
// without (goal: at most twice as long), plain and with --gzip.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "patchcore/ClientPatcher.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr size_t fileBytes = 256u << 20;
constexpr size_t block = 1u << 20;
constexpr size_t region = 64 * 1024;

const std::string tool = std::string(QUILLET_BIN_DIR) + "/mkpatchlist";

double timed(const std::string& command)
{
    auto begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

std::string textBlock(size_t seed)
{
    std::string text;
    for (size_t i = 0; text.size() < block; ++i)
        text += "<item id=\"" + std::to_string((seed * 7919 + i) * 2654435761u % 1000003) + "\" sprite=\"s" +
                std::to_string(i % 977) + "\" scale=\"0." + std::to_string(i % 10) + "\">\n";
    text.resize(block);
    return text;
}

struct Site {
    testsupport::TempDir root;
    std::unique_ptr<testsupport::NginxServer> nginx;
    PatchConfig config;
    std::string install;
    std::string oldFile;
    size_t deltaBytes = 0;

    Site()
    {
        install = root / "inst";
        std::string v1;
        v1.reserve(fileBytes);
        std::string random = testsupport::randomBytes(fileBytes / 2, 21);
        for (size_t b = 0; b < fileBytes / block; ++b)
            v1 += b % 2 ? random.substr((b / 2) * block, block) : textBlock(b);
        // 1% of the file in 41 regions of 64 KiB, spread over it, then 100
        // bytes near the start.
        std::string v2 = v1;
        std::string noise = testsupport::randomBytes(41 * region, 22);
        for (size_t i = 0; i < 41; ++i)
            v2.replace(i * (fileBytes / 41) + 12345, region, noise, i * region, region);
        v2.insert(4096, testsupport::randomBytes(100, 23));
        oldFile = root / "old.pak";
        testsupport::writeFile(oldFile, v1);
        testsupport::writeFile(root / "release1/data/game.pak", v1);
        testsupport::writeFile(root / "release2/data/game.pak", v2);
        testsupport::writeFile(root / "new.pak", v2);

        std::string server = root / "server/patch";
        timed("'" + tool + "' --gzip --chunks '" + root / "release1" + "' '" + server + "' list.txt >/dev/null");
        timed("'" + tool + "' --gzip --chunks '" + root / "release2" + "' '" + server + "' list.txt >/dev/null");
        timed("zstd -q -f --patch-from='" + oldFile + "' '" + root / "new.pak" + "' -19 --long=27 -o '" + server +
              "/delta.zst'");
        deltaBytes = testsupport::readFile(server + "/delta.zst").size();

        nginx = std::make_unique<testsupport::NginxServer>(root / "server");
        testsupport::writeFile(root / "patch.cfg", "HTTP_SERVER=" + nginx->server() +
                                                       "\nHTTP_DIR=/patch\nLATEST_CLIENT=list.txt\nCLIENT_EXE=true.sh\n");
        config.load(root / "patch.cfg");
        testsupport::writeFile(install + "/true.sh", "#!/bin/sh\n");
        std::system(("chmod 755 '" + install + "/true.sh'").c_str());
    }
};

Site& site()
{
    static Site instance;
    return instance;
}

// flushed: the applied file is also put on the disk (`sync FILE`), as the
// engine does before it installs a file.
double zstdSeconds(bool flushed = false)
{
    Site& s = site();
    std::string delta = s.root / "fetched.zst";
    std::string out = s.root / "applied.pak";
    std::remove(delta.c_str());
    std::remove(out.c_str());
    return timed("curl -s -o '" + delta + "' 'http://" + s.nginx->server() + "/patch/delta.zst' && zstd -q -d -f --memory=1024MB --patch-from='" +
                 s.oldFile + "' '" + delta + "' -o '" + out + "'" + (flushed ? " && sync '" + out + "'" : ""));
}

void BM_ZstdDeltaFetchAndApply(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(zstdSeconds());
    state.counters["delta_MiB"] = static_cast<double>(site().deltaBytes) / (1 << 20);
}

void BM_ChunkedUpdate(benchmark::State& state)
{
    Site& s = site();
    testsupport::ScopedCwd cwd(s.install);
    double engineTotal = 0, zstdTotal = 0, zstdFlushedTotal = 0;
    int64_t fetched = 0;
    for (auto _ : state) {
        state.PauseTiming();
        zstdTotal += zstdSeconds();
        zstdFlushedTotal += zstdSeconds(true);
        timed("mkdir -p '" + s.install + "/data' && cp '" + s.oldFile + "' '" + s.install + "/data/game.pak'");
        Patcher::releaseEngineForTesting();
        ProgressListener listener;
        auto engine = ClientPatcher::create(&s.config, &listener);
        engine->addArgument("Patch.exe");
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        engine->run();
        engineTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (engine->outcome() != RunOutcome::succeeded)
            state.SkipWithError("the update failed");
        fetched = listener.bytesDone;
    }
    state.counters["fetched_MiB"] = static_cast<double>(fetched) / (1 << 20);
    state.counters["delta_MiB"] = static_cast<double>(s.deltaBytes) / (1 << 20);
    // Goals: at most 3 and at most 1.
    state.counters["fetched_vs_delta"] = static_cast<double>(fetched) / static_cast<double>(s.deltaBytes);
    state.counters["time_vs_zstd"] = zstdTotal > 0 ? engineTotal / zstdTotal : 0;
    // Beside a reference that also waits for the disk, as the engine's install does.
    state.counters["time_vs_zstd_flushed"] = zstdFlushedTotal > 0 ? engineTotal / zstdFlushedTotal : 0;
}

void publish(benchmark::State& state, const char* options)
{
    Site& s = site();
    int n = 0;
    for (auto _ : state) {
        std::string server = s.root / ("publish" + std::to_string(n++));
        state.SetIterationTime(timed("'" + tool + "' " + options + " '" + s.root / "release2" + "' '" + server +
                                     "' list.txt >/dev/null"));
        std::system(("rm -rf '" + server + "'").c_str());
    }
}

void BM_Publish(benchmark::State& state)
{
    publish(state, "");
}

void BM_PublishChunks(benchmark::State& state)
{
    publish(state, "--chunks");
}

void BM_PublishGzip(benchmark::State& state)
{
    publish(state, "--gzip");
}

void BM_PublishGzipChunks(benchmark::State& state)
{
    publish(state, "--gzip --chunks");
}

} // namespace

BENCHMARK(BM_ZstdDeltaFetchAndApply)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ChunkedUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Publish)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PublishChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PublishGzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PublishGzipChunks)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
