// Loading patch lists of 100,000 and 1,000,000 entries, and walking them as
// the engine does; the engine's whole list step (fetch from nginx, load, pick
// what is out of date) over such a list; and a list of nothing but comment
// lines. Each benchmark reports the peak heap it used (every allocation of the
// process is counted, at the size the C library's allocator gives it) in MiB
// and as a multiple of the list file's size: an entry must cost a small
// multiple of its text, and what nothing reads must cost nothing.
#include "patchcore/ClientPatcher.h"
#include "patchcore/FileEntry.h"
#include "patchcore/PatchConfig.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/ProgressListener.h"
#include "patchcore/TextInput.h"

#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>

// ---- the heap counter: every operator new and delete of the process

namespace {

std::atomic<int64_t> heapInUse{0};
std::atomic<int64_t> heapPeak{0};

// Each block remembers its size just before the caller's bytes.
constexpr size_t header = alignof(std::max_align_t);

// What the C library's allocator takes for a request: a size word, rounded up
// to 16 bytes, never less than 32.
int64_t footprint(size_t size)
{
    return static_cast<int64_t>(std::max<size_t>(32, (size + 8 + 15) & ~size_t{15}));
}

void* counted(size_t size)
{
    auto* block = static_cast<unsigned char*>(std::malloc(size + header));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = size;
    const int64_t now = heapInUse += footprint(size);
    int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return block + header;
}

void uncounted(void* p)
{
    if (!p)
        return;
    unsigned char* block = static_cast<unsigned char*>(p) - header;
    heapInUse -= footprint(*reinterpret_cast<size_t*>(block));
    std::free(block);
}

} // namespace

void* operator new(size_t size)
{
    return counted(size);
}
void* operator new[](size_t size)
{
    return counted(size);
}
void operator delete(void* p) noexcept
{
    uncounted(p);
}
void operator delete[](void* p) noexcept
{
    uncounted(p);
}
void operator delete(void* p, size_t) noexcept
{
    uncounted(p);
}
void operator delete[](void* p, size_t) noexcept
{
    uncounted(p);
}

namespace {

constexpr int64_t mib = 1024 * 1024;

// The peak of the heap above what was in use when it began.
class PeakHeap {
public:
    PeakHeap() : base(heapInUse.load()) { heapPeak.store(base); }
    int64_t used() const { return heapPeak.load() - base; }

private:
    int64_t base;
};

// A list written as a publisher writes it, streamed to disk so that making it
// costs no memory; one per entry count for the whole run.
struct ListFile {
    std::string path;
    int64_t bytes = 0;
};

const ListFile& listFile(int entries)
{
    static const testsupport::TempDir dir;
    static std::map<int, ListFile> made;
    auto it = made.find(entries);
    if (it != made.end())
        return it->second;
    ListFile file;
    file.path = dir / testsupport::numbered("list", entries);
    std::FILE* out = std::fopen(file.path.c_str(), "wb");
    if (!out)
        std::abort();
    file.bytes += std::fprintf(out, "# generated for the benchmark\r\n<Head PatchVersion=1 NumRecords=%d>\r\n",
                               entries);
    for (int i = 0; i < entries; ++i) {
        file.bytes += std::fprintf(out,
                                   "<File Name=file%d.dat Path=data\\dir%d Size=%d CRC=%u CompressedSize=%d "
                                   "CompressedSuffix=.gz>\r\n",
                                   i, i % 97, 1000 + i, 2654435761u * static_cast<uint32_t>(i), 500 + i);
    }
    std::fclose(out);
    return made.emplace(entries, file).first->second;
}

// 20 MiB of comment lines, the way a hostile server pads a list.
const ListFile& commentFile()
{
    static const testsupport::TempDir dir;
    static const ListFile file = [] {
        ListFile f;
        f.path = dir / "comments.txt";
        std::FILE* out = std::fopen(f.path.c_str(), "wb");
        if (!out)
            std::abort();
        f.bytes += std::fprintf(out, "<Head>\n");
        while (f.bytes < 20 * mib)
            f.bytes += std::fprintf(out, "# a comment that nothing reads\n#\n");
        std::fclose(out);
        return f;
    }();
    return file;
}

void report(benchmark::State& state, int64_t entries, int64_t listBytes, int64_t peak)
{
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["listMiB"] = static_cast<double>(listBytes) / mib;
    state.counters["peakMiB"] = static_cast<double>(peak) / mib;
    state.counters["peak/list"] = static_cast<double>(peak) / static_cast<double>(listBytes);
}

// The floor: only delivering the list's characters, nothing parsed or stored.
void readPatchListText(benchmark::State& state)
{
    const ListFile& file = listFile(static_cast<int>(state.range(0)));
    int64_t bytes = 0;
    int64_t peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        TextInput input;
        if (!input.open(file.path)) {
            state.SkipWithError("the list did not open");
            break;
        }
        int64_t n = 0;
        while (input.get() >= 0)
            ++n;
        bytes += n;
        benchmark::DoNotOptimize(n);
        peak = std::max(peak, heap.used());
    }
    state.SetBytesProcessed(bytes);
    report(state, state.range(0), file.bytes, peak);
}
BENCHMARK(readPatchListText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// As the engine loads it: the "Head" and "File" entries only.
void loadPatchList(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const ListFile& file = listFile(entries);
    int64_t peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        PatchList list;
        if (!list.load(file.path, PatchList::Keep::entries) ||
            list.elements().size() != static_cast<size_t>(entries) + 1) {
            state.SkipWithError("the list did not load");
            break;
        }
        benchmark::DoNotOptimize(list.elements().data());
        peak = std::max(peak, heap.used());
    }
    report(state, entries, file.bytes, peak);
}
BENCHMARK(loadPatchList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void loadAndWalkPatchList(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const ListFile& file = listFile(entries);
    int64_t peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        PatchList list;
        if (!list.load(file.path, PatchList::Keep::entries)) {
            state.SkipWithError("the list did not load");
            break;
        }
        PatchListIterator it(list);
        int64_t total = 0;
        std::string full;
        while (FileEntry* entry = it.nextFile()) {
            int32_t size = 0;
            uint32_t crc = 0;
            entry->getFullPath(full);
            entry->getSize(size);
            entry->getCrc(crc);
            total += size + crc;
            it.advance();
        }
        benchmark::DoNotOptimize(total);
        peak = std::max(peak, heap.used());
    }
    report(state, entries, file.bytes, peak);
}
BENCHMARK(loadAndWalkPatchList)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The engine's whole list step: fetch from nginx into "tmpfile", load, pick
// what is out of date. In an empty folder every entry is, so every one is
// kept: the most a list can cost.
class QuietListener : public ProgressListener {
public:
    void onStart() override {}
    void onFinish() override {}
    void setTotal(int32_t) override {}
    void startFile(std::string, int32_t) override {}
    void addProgress(int32_t) override {}
    void setStatus(std::string) override {}
    void showMessage(std::string) override {}
};

void fetchAndCheckPatchList(benchmark::State& state)
{
    const int entries = static_cast<int>(state.range(0));
    const ListFile& file = listFile(entries);
    testsupport::TempDir server;
    testsupport::writeFile(server / "patch/list.txt", testsupport::readFile(file.path));
    testsupport::NginxServer nginx(server.path());
    testsupport::TempDir install;
    testsupport::writeFile(install / "patch.cfg",
                           "HTTP_SERVER=" + nginx.server() + "\nHTTP_DIR=/patch\nLATEST_CLIENT=list.txt\n");
    const testsupport::ScopedCwd cwd(install.path());
    PatchConfig config;
    config.load("patch.cfg");
    QuietListener listener;
    int64_t peak = 0;
    for (auto _ : state) {
        Patcher::releaseEngineForTesting();
        auto engine = ClientPatcher::create(&config, &listener);
        if (!engine || !engine->connect()) {
            state.SkipWithError("no engine or no server");
            break;
        }
        PeakHeap heap;
        std::unique_ptr<PatchList> outdated = engine->getPatchList();
        if (!outdated || outdated->elements().size() != static_cast<size_t>(entries)) {
            state.SkipWithError("not every entry was kept");
            break;
        }
        outdated.reset();
        peak = std::max(peak, heap.used());
    }
    report(state, entries, file.bytes, peak);
}
// 500,000 entries (54 MiB) is about the most a list can hold under the engine's
// 64 MiB bound (RemoteSite::maxListBytes); a million are refused by the fetch.
BENCHMARK(fetchAndCheckPatchList)->Arg(100000)->Arg(500000)->Unit(benchmark::kMillisecond);

// 20 MiB of comments: read through, nothing kept.
void loadCommentLines(benchmark::State& state)
{
    const ListFile& file = commentFile();
    int64_t peak = 0;
    for (auto _ : state) {
        PeakHeap heap;
        PatchList list;
        if (!list.load(file.path, PatchList::Keep::entries) || list.elements().size() != 1) {
            state.SkipWithError("the list did not load");
            break;
        }
        peak = std::max(peak, heap.used());
    }
    report(state, 0, file.bytes, peak);
}
BENCHMARK(loadCommentLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
