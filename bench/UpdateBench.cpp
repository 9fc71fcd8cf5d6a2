// A full update of 256 MiB over loopback HTTP from nginx, plain and through a
// gzip copy, each beside curl (and gzip) fetching the same bytes in this run;
// and an update of 2,000 small files, where putting each file on the disk
// before its rename is what costs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "patchcore/ClientPatcher.h"
#include "patchcore/Crc32.h"
#include "patchcore/PatchListIterator.h"
#include "tests/support/TestSupport.h"

namespace {

// As a byte count this is 268,435,456, which still fits the int32_t that Crc32::update takes and
// the listener counts in.
constexpr size_t fileBytes = 256u * 1024 * 1024;

// Does per block what a window does: one cheap store, no call into another thread.
class WindowLikeListener : public ProgressListener {
public:
    void addProgress(int32_t bytes) override
    {
        ProgressListener::addProgress(bytes);
        shown.store(bytesDone, std::memory_order_relaxed);
    }
    // Relaxed order is enough because no other data is published through this value.
    std::atomic<int32_t> shown{0};
};

// One instance serves the curl and the engine benchmarks, so both fetch the same bytes from the
// same nginx. Members are destroyed in reverse order, so nginx goes before the directory it
// serves.
struct Site {
    testsupport::TempDir root;
    testsupport::TempDir server;
    std::unique_ptr<testsupport::NginxServer> nginx;
    PatchConfig plainConfig;
    PatchConfig gzipConfig;
    std::string install;
    size_t gzipBytes = 0;

    Site()
    {
        install = root / "inst";
        testsupport::writeFile(install + "/keep", "");
        // Half random, half repetitive: the copy compresses, but not to nothing.
        std::string content = testsupport::randomBytes(fileBytes / 2, 3) + std::string(fileBytes / 2, 'q');
        // Breaks up the run of 'q' with one byte per 4096 that holds the low 8 bits of the block
        // number. The first i is 134,217,728, block 32768, which gives 0; the next gives 1, and
        // the values repeat after 256 blocks, or 1 MiB.
        for (size_t i = fileBytes / 2; i < fileBytes; i += 4096)
            content[i] = static_cast<char>(i >> 12);
        // The backslash is part of the file's name: this is one file directly in patch, not a file
        // in a folder d. The list entry below gives the two halves as Path and Name, and url()
        // writes the backslash as %5C.
        testsupport::writeFile(server / "patch/d\\big.bin", content);
        // The / binds tighter than the +, so each path is complete before it is joined to the
        // text. The single quotes keep the shell from reading the backslash as an escape.
        std::string gzCommand =
            "gzip -n -1 -c '" + server / "patch/d\\big.bin" + "' > '" + server / "patch/d\\big.bin.gz" + "'";
        if (std::system(gzCommand.c_str()) != 0)
            throw std::runtime_error("gzip failed");
        gzipBytes = testsupport::readFile(server / "patch/d\\big.bin.gz").size();
        Crc32 crc;
        uint32_t value = 0;
        crc.update(content.data(), static_cast<int32_t>(content.size()), value);
        // Left without its closing ">" so that the plain list can end it at once and the gzip list
        // can first add the two Compressed attributes. Size and CRC describe the unpacked bytes in
        // both.
        std::string entry = "<File Name=big.bin Path=d Size=" + std::to_string(content.size()) +
                            " CRC=" + std::to_string(value);
        testsupport::writeFile(server / "patch/plain.txt", "<Head>\n" + entry + ">\n");
        testsupport::writeFile(server / "patch/gzip.txt", "<Head>\n" + entry +
                                                              " CompressedSize=" + std::to_string(gzipBytes) +
                                                              " CompressedSuffix=.gz>\n");
        // Has to be running before the configurations are written, because they contain the
        // address it answers on.
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        std::string common = "HTTP_SERVER=" + nginx->server() + "\nHTTP_DIR=/patch\nCLIENT_EXE=true.sh\n";
        testsupport::writeFile(root / "plain.cfg", common + "LATEST_CLIENT=plain.txt\n");
        testsupport::writeFile(root / "gzip.cfg", common + "LATEST_CLIENT=gzip.txt\n");
        plainConfig.load(root / "plain.cfg");
        gzipConfig.load(root / "gzip.cfg");
        // The CLIENT_EXE of both configurations: a script with nothing but its interpreter line
        // ends at once with status 0.
        testsupport::writeFile(install + "/true.sh", "#!/bin/sh\n");
        std::system(("chmod 755 '" + install + "/true.sh'").c_str());
    }

    std::string url(const std::string& name) const
    {
        // curl must not turn the backslash into anything else.
        std::string path = "/patch/d%5C" + name;
        return "http://" + nginx->server() + path;
    }
};

// Built at the first call, so a run that selects only the small-file benchmarks does not create
// the 256 MiB file.
Site& site()
{
    static Site instance;
    return instance;
}

double timed(const std::string& command)
{
    auto begin = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

// Downloads to a file, as the engine does, instead of discarding the bytes. For the gzip copy the
// time covers the download, then the unpacking, then the removal of the packed file, one after
// another.
double curlSeconds(bool gunzip)
{
    Site& s = site();
    std::string out = s.install + "/curl.out";
    std::remove(out.c_str());
    if (!gunzip)
        return timed("curl -s -o '" + out + "' '" + s.url("big.bin") + "'");
    std::string gz = s.install + "/curl.gz";
    return timed("curl -s -o '" + gz + "' '" + s.url("big.bin.gz") + "' && gzip -dc '" + gz + "' > '" + out +
                 "' && rm -f '" + gz + "'");
}

// Runs curl and the engine in turn within each round, so that both meet much the same state of the
// machine.
void runEngine(benchmark::State& state, bool gzip)
{
    Site& s = site();
    testsupport::ScopedCwd cwd(s.install);
    // Summed over all rounds, and their quotient is vs_curl: 1.8 s of curl against 2.0 s of engine
    // gives 0.9, and above 1 the engine was faster.
    double curlTotal = 0;
    double engineTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        curlTotal += curlSeconds(gzip);
        std::remove((s.install + "/curl.out").c_str());
        // Without this only the first round would start with the file missing.
        std::remove((s.install + "/d/big.bin").c_str());
        Patcher::releaseEngineForTesting();
        // Declared before the engine, which holds a pointer to it, and therefore destroyed after
        // it.
        WindowLikeListener listener;
        auto engine = ClientPatcher::create(gzip ? &s.gzipConfig : &s.plainConfig, &listener);
        engine->addArgument("Patch.exe");
        state.ResumeTiming();
        // A clock of its own, because the ratio needs the seconds of run() alone; the benchmark's
        // time also includes destroying the engine at the end of the round.
        auto begin = std::chrono::steady_clock::now();
        engine->run();
        engineTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (engine->outcome() != RunOutcome::succeeded)
            state.SkipWithError("the update failed");
    }
    // Counts unpacked bytes for the gzip run too, so the rates of all the big-file benchmarks can
    // be compared.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
    // Goal: 0.85 or more of curl's throughput (with gzip -dc for the copies).
    state.counters["vs_curl"] = engineTotal > 0 ? curlTotal / engineTotal : 0;
}

void BM_CurlDownload(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(curlSeconds(false));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
}

void BM_CurlThenGunzip(benchmark::State& state)
{
    for (auto _ : state)
        state.SetIterationTime(curlSeconds(true));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * fileBytes);
}

void BM_EngineUpdate(benchmark::State& state)
{
    runEngine(state, false);
}

void BM_EngineUpdateGzip(benchmark::State& state)
{
    runEngine(state, true);
}

constexpr int smallFileCount = 2000;
constexpr size_t smallFileBytes = 4096;

// Each of the two small-file benchmarks keeps its own static instance, with its own nginx and
// install folder, so neither sees the other's files.
struct SmallFiles {
    testsupport::TempDir root;
    testsupport::TempDir server;
    std::unique_ptr<testsupport::NginxServer> nginx;
    PatchConfig config;
    std::string install;

    SmallFiles()
    {
        install = root / "inst";
        testsupport::writeFile(install + "/keep", "");
        std::string list = "<Head>\n";
        std::string block = testsupport::randomBytes(smallFileBytes, 5);
        Crc32 crc;
        for (int i = 0; i < smallFileCount; ++i) {
            std::string name = testsupport::numbered("f", i) + ".bin";
            // Spreads the files over 20 folders of 100 each: files 0, 20, 40 and so on share the
            // first. The loops that empty the install folder count to the same 20 and must change
            // with it.
            std::string dir = testsupport::numbered("d", i % 20);
            // Puts the file's number over the first bytes of the shared random block, so that
            // every file has different content without generating 2,000 blocks.
            std::memcpy(block.data(), &i, sizeof i);
            testsupport::writeFile(server / ("patch/" + dir + "\\" + name), block);
            uint32_t value = 0;
            crc.update(block.data(), static_cast<int32_t>(block.size()), value);
            list += "<File Name=" + name + " Path=" + dir + " Size=" + std::to_string(block.size()) +
                    " CRC=" + std::to_string(value) + ">\n";
        }
        testsupport::writeFile(server / "patch/small.txt", list);
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        testsupport::writeFile(root / "small.cfg", "HTTP_SERVER=" + nginx->server() +
                                                       "\nHTTP_DIR=/patch\nLATEST_CLIENT=small.txt\n"
                                                       "CLIENT_EXE=true.sh\n");
        config.load(root / "small.cfg");
        testsupport::writeFile(install + "/true.sh", "#!/bin/sh\n");
        std::system(("chmod 755 '" + install + "/true.sh'").c_str());
    }
};

// Every file is missing at the start of each round, so all 2,000 are fetched and installed.
void BM_EngineUpdateSmallFiles(benchmark::State& state)
{
    static SmallFiles files;
    testsupport::ScopedCwd cwd(files.install);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 20; ++i)
            std::system(("rm -rf '" + files.install + "/" + testsupport::numbered("d", i) + "'").c_str());
        // Writes out the deletions and anything else pending now, so that the timed part does not
        // pay for them.
        std::system("sync");
        Patcher::releaseEngineForTesting();
        WindowLikeListener listener;
        auto engine = ClientPatcher::create(&files.config, &listener);
        engine->addArgument("Patch.exe");
        state.ResumeTiming();
        engine->run();
        if (engine->outcome() != RunOutcome::succeeded)
            state.SkipWithError("the update failed");
    }
    state.counters["files"] = smallFileCount;
}

// The same files through getFile one by one, outside a run: each is put on the
// disk, with its folder, before the next is fetched (no batch).
void BM_EngineGetFileEachSmallFile(benchmark::State& state)
{
    static SmallFiles files;
    testsupport::ScopedCwd cwd(files.install);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 20; ++i)
            std::system(("rm -rf '" + files.install + "/" + testsupport::numbered("d", i) + "'").c_str());
        std::system("sync");
        Patcher::releaseEngineForTesting();
        WindowLikeListener listener;
        auto engine = ClientPatcher::create(&files.config, &listener);
        state.ResumeTiming();
        // Without run(), connecting, fetching the list and disconnecting are done by hand here,
        // and all of them count towards the time.
        if (!engine->connect()) {
            state.SkipWithError("no connection");
            break;
        }
        auto list = engine->getPatchList();
        PatchListIterator iterator(*list);
        while (FileEntry* entry = iterator.nextFile()) {
            if (!engine->getFile(*entry)) {
                state.SkipWithError("a file failed");
                // Leaves only the inner loop, so disconnect() is still reached after a failed
                // file.
                break;
            }
            iterator.advance();
        }
        engine->disconnect();
    }
    state.counters["files"] = smallFileCount;
}

} // namespace

// Real time, because the engine waits on network and disk and CPU time would leave that out. The
// two curl benchmarks use manual time instead: they report the seconds passed to SetIterationTime.
BENCHMARK(BM_EngineUpdateSmallFiles)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineGetFileEachSmallFile)->UseRealTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpdate)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurlThenGunzip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineUpdateGzip)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
