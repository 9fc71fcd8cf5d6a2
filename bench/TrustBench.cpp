// What keys cost. Checking an up-to-date installation of 2,000 files (256 MiB)
// against the same list signed and unsigned: the hash is taken only on
// download, so both checks should cost the same. A full update of 256 MiB
// from a signed list over loopback HTTP, beside curl -o in the same run
// (goal: 0.85 or more of curl's rate).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "patchcore/ClientPatcher.h"
#include "patchcore/Crc32.h"
#include "patchcore/Sha256.h"
#include "tests/support/SigningKeys.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr int fileCount = 2000;
constexpr size_t treeBytes = 256u * 1024 * 1024;
constexpr size_t bigBytes = 256u * 1024 * 1024;

// The cast to int32_t limits data to less than 2 GiB; the 256 MiB file is the largest passed in.
uint32_t crcOf(const std::string& data)
{
    Crc32 crc;
    uint32_t value = 0;
    crc.update(data.data(), static_cast<int32_t>(data.size()), value);
    return value;
}

// Every entry carries a SHA256, in the unsigned lists too, so signed and unsigned runs work from
// identical entries.
std::string entry(const std::string& path, const std::string& name, const std::string& data)
{
    return "<File Name=" + name + " Path=" + path + " Size=" + std::to_string(data.size()) +
           " CRC=" + std::to_string(crcOf(data)) + " SHA256=" + Sha256::hex(Sha256::of(data)) + ">\n";
}

// Two pairs of configurations, each differing in the list's head and signature and in
// PATCHLIST_KEYS: one pair checks the finished tree, the other downloads the big file into update.
struct Setup {
    testsupport::TempDir root, server;
    std::unique_ptr<testsupport::NginxServer> nginx;
    testsupport::SigningKey key;
    PatchConfig plainCheck, signedCheck, signedUpdate, plainUpdate;
    std::string tree, update;

    Setup()
    {
        tree = root / "tree";
        update = root / "update";
        // Integer division: 268,435,456 / 2,000 gives 134,217 bytes a file, so the tree is 1,456
        // bytes smaller than treeBytes.
        const size_t each = treeBytes / fileCount;
        std::string block = testsupport::randomBytes(each, 5);
        std::string body;
        for (int i = 0; i < fileCount; ++i) {
            std::string name = testsupport::numbered("f", i) + ".bin";
            std::string dir = testsupport::numbered("d", i % 40);
            std::memcpy(block.data(), &i, sizeof i);
            // These files go into the installed tree alone. The server gets only the lists that
            // describe them, since a check of a current installation has nothing to download.
            testsupport::writeFile(tree + "/" + dir + "/" + name, block);
            body += entry(dir, name, block);
        }
        std::string head = testsupport::headLine(1);
        testsupport::writeFile(server / "patch/plain.txt", "<Head>\n" + body);
        // The name passed to sign is the one the list is published under and the one LATEST_CLIENT
        // gives.
        testsupport::writeFile(server / "patch/signed.txt", key.sign("signed.txt", head + body));

        std::string big = testsupport::randomBytes(bigBytes, 8);
        // On the server the backslash belongs to the file name; curl asks for it as %5C. The
        // engine installs the file as d/big.bin.
        testsupport::writeFile(server / "patch/d\\big.bin", big);
        testsupport::writeFile(server / "patch/big.txt",
                               key.sign("big.txt", head + entry("d", "big.bin", big)));
        testsupport::writeFile(server / "patch/plainbig.txt", "<Head>\n" + entry("d", "big.bin", big));
        testsupport::writeFile(update + "/true.sh", "#!/bin/sh\n");
        std::system(("chmod 755 '" + update + "/true.sh'").c_str());

        // Has to run before the configurations are written, because they contain its address.
        nginx = std::make_unique<testsupport::NginxServer>(server.path());
        std::string common = "HTTP_SERVER=" + nginx->server() + "\nHTTP_DIR=/patch\nCLIENT_EXE=true.sh\n";
        std::string keys = "PATCHLIST_KEYS=" + key.text() + "\n";
        testsupport::writeFile(root / "plain.cfg", common + "LATEST_CLIENT=plain.txt\n");
        testsupport::writeFile(root / "signed.cfg", common + keys + "LATEST_CLIENT=signed.txt\n");
        testsupport::writeFile(root / "big.cfg", common + keys + "LATEST_CLIENT=big.txt\n");
        plainCheck.load(root / "plain.cfg");
        signedCheck.load(root / "signed.cfg");
        signedUpdate.load(root / "big.cfg");
        testsupport::writeFile(root / "plainbig.cfg", common + "LATEST_CLIENT=plainbig.txt\n");
        plainUpdate.load(root / "plainbig.cfg");
    }
};

// Built on first use. The callers reach it before their timed loops, so creating over 512 MiB of
// files is not measured.
Setup& setup()
{
    static Setup instance;
    return instance;
}

// Times getPatchList: creating the engine and connecting happen while the timer is paused. The
// working directory is the tree, which the list is checked against.
void check(benchmark::State& state, PatchConfig& config)
{
    Setup& s = setup();
    testsupport::ScopedCwd cwd(s.tree);
    for (auto _ : state) {
        state.PauseTiming();
        Patcher::releaseEngineForTesting();
        ProgressListener listener;
        auto engine = ClientPatcher::create(&config, &listener);
        engine->connect();
        state.ResumeTiming();
        auto list = engine->getPatchList();
        // A null list means the step failed, and any entry means a file was judged out of date;
        // either way the time would not be that of a clean check.
        if (!list || !list->elements().empty())
            state.SkipWithError("the installation is not current");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * treeBytes);
}

void BM_CheckWithoutKeys(benchmark::State& state)
{
    check(state, setup().plainCheck);
}

void BM_CheckWithKeys(benchmark::State& state)
{
    check(state, setup().signedCheck);
}

// Each iteration runs curl and then the engine on the same file, so both see the machine in a
// similar state. curl runs while the timer is paused: the benchmark's own time is the engine's,
// and curl's is kept in curlTotal.
void updateVsCurl(benchmark::State& state, PatchConfig& config)
{
    Setup& s = setup();
    testsupport::ScopedCwd cwd(s.update);
    double curlTotal = 0, engineTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string out = s.update + "/curl.out";
        auto begin = std::chrono::steady_clock::now();
        if (std::system(
                ("curl -s -o '" + out + "' 'http://" + s.nginx->server() + "/patch/d%5Cbig.bin'").c_str()) !=
            0)
            state.SkipWithError("curl failed");
        curlTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Without d/big.bin the engine has to download it again, and without patchlist.state no
        // iteration starts from what an earlier one left, including one with the other
        // configuration, as both share this folder. On the first pass the files may not exist; the
        // failed removal is ignored.
        std::remove(out.c_str());
        std::remove((s.update + "/d/big.bin").c_str());
        std::remove((s.update + "/patchlist.state").c_str());
        Patcher::releaseEngineForTesting();
        ProgressListener listener;
        auto engine = ClientPatcher::create(&config, &listener);
        engine->addArgument("Patch.exe");
        state.ResumeTiming();
        begin = std::chrono::steady_clock::now();
        engine->run();
        engineTotal += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (engine->outcome() != RunOutcome::succeeded)
            state.SkipWithError("the update failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bigBytes);
    // Both moved the same bytes, so the inverse ratio of times is the ratio of rates: curl 4.5 s
    // in total and the engine 5.0 s give 0.90.
    state.counters["vs_curl"] = engineTotal > 0 ? curlTotal / engineTotal : 0;
}

void BM_SignedUpdateVsCurl(benchmark::State& state)
{
    updateVsCurl(state, setup().signedUpdate);
}

void BM_UnsignedUpdateVsCurl(benchmark::State& state)
{
    updateVsCurl(state, setup().plainUpdate);
}

} // namespace

// Rates are based on wall-clock time, so waiting for nginx and the disk counts as well as the
// engine's own CPU time.
BENCHMARK(BM_CheckWithoutKeys)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckWithKeys)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnsignedUpdateVsCurl)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignedUpdateVsCurl)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
