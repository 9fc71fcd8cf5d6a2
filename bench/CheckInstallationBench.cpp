// Checking an up-to-date installation of 5,000 files (512 MiB), the run's
// getPatchList with nothing to fetch, beside reading the same tree with cat.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "patchcore/ClientPatcher.h"
#include "patchcore/Crc32.h"
#include "tests/support/TestSupport.h"

namespace {

// Times a check of a complete installation that finds nothing to fetch and sets it against cat on
// the same files. tree() builds the installation, its published list and an nginx server once, and
// both benchmarks share them. BM_CatTree reports cat alone, while BM_CheckInstallation runs cat
// and the engine in turn within each iteration, so that its ratio compares passes made close
// together.
constexpr int fileCount = 5000;
constexpr size_t totalBytes = 512u * 1024 * 1024;

struct Tree {
    testsupport::TempDir root;
    testsupport::TempDir server;
    // Declared after both directories, so the server object is destroyed before the directory it
    // serves.
    std::unique_ptr<testsupport::NginxServer> nginx;
    PatchConfig config;
    std::string install;

    Tree()
    {
        install = root / "inst";
        // 536,870,912 / 5,000 gives 107,374 bytes a file, so the tree ends 912 bytes short of
        // totalBytes.
        const size_t each = totalBytes / fileCount;
        std::string list = "<Head>\n";
        std::string block = testsupport::randomBytes(each, 7);
        Crc32 crc;
        for (int i = 0; i < fileCount; ++i) {
            // Each file differs in its first bytes so no two checksums repeat.
            std::string name = testsupport::numbered("f", i) + ".bin";
            std::string dir = testsupport::numbered("d", i % 50);
            std::memcpy(block.data(), &i, sizeof i);
            testsupport::writeFile(install + "/" + dir + "/" + name, block);
            // Starts again from 0 for each file; a value carried over would put a wrong CRC in the
            // list.
            uint32_t value = 0;
            crc.update(block.data(), static_cast<int32_t>(block.size()), value);
            list += "<File Name=" + name + " Path=" + dir + " Size=" + std::to_string(block.size()) +
                    " CRC=" + std::to_string(value) + ">\n";
        }
        testsupport::writeFile(server / "patch/list.txt", list);
        // Comes before patch.cfg is written, because the address it reports goes into HTTP_SERVER.
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        testsupport::writeFile(root / "patch.cfg", "HTTP_SERVER=" + nginx->server() +
                                                       "\nHTTP_DIR=/patch\nLATEST_CLIENT=list.txt\n");
        config.load(root / "patch.cfg");
    }
};

Tree& tree()
{
    static Tree instance;
    return instance;
}

double catSeconds()
{
    auto begin = std::chrono::steady_clock::now();
    std::string command = "find '" + tree().install + "' -type f | xargs cat > /dev/null";
    if (std::system(command.c_str()) != 0)
        return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_CatTree(benchmark::State& state)
{
    // Builds the tree ahead of the first sample: catSeconds starts its clock before it calls
    // tree(), so the setup would otherwise count as reading time.
    tree();
    for (auto _ : state) {
        double seconds = catSeconds();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * totalBytes);
}

void BM_CheckInstallation(benchmark::State& state)
{
    Tree& t = tree();
    testsupport::ScopedCwd cwd(t.install);
    // Both sums cover the same tree and equally many passes, so dividing the times gives the ratio
    // of the rates: 0.6 s of cat against 0.5 s of engine makes 1.2.
    double catTotal = 0;
    double engineTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        catTotal += catSeconds();
        Patcher::releaseEngineForTesting();
        ProgressListener listener;
        auto engine = ClientPatcher::create(&t.config, &listener);
        engine->connect();
        state.ResumeTiming();
        auto begin = std::chrono::steady_clock::now();
        auto list = engine->getPatchList();
        engineTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Only a list that exists and is empty counts; with files still to fetch, the time would
        // not be that of an up-to-date check.
        if (!list || !list->elements().empty())
            state.SkipWithError("the installation is not current");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * totalBytes);
    // Goal: 1.0 or more of cat's rate over the same tree, measured in this run.
    state.counters["vs_cat"] = engineTotal > 0 ? catTotal / engineTotal : 0;
}

} // namespace

BENCHMARK(BM_CatTree)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckInstallation)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
