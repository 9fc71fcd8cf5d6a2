// Loading a 100,000-entry patch list, and walking it as the engine does.
#include "patchcore/FileEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/TextInput.h"

#include "tests/support/TestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

constexpr int entryCount = 100000;

// One list for the whole run, written as a publisher would write it.
const std::string& listPath()
{
    static const testsupport::TempDir dir;
    static const std::string path = [] {
        std::string content =
            "# generated for the benchmark\r\n<Head PatchVersion=1 NumRecords=" + std::to_string(entryCount) +
            ">\r\n";
        content.reserve(static_cast<size_t>(entryCount) * 140);
        for (int i = 0; i < entryCount; ++i) {
            const std::string n = std::to_string(i);
            content += "<File Name=file" + n + ".dat Path=data\\dir" + std::to_string(i % 97) +
                       " Size=" + std::to_string(1000 + i) +
                       " CRC=" + std::to_string(2654435761u * static_cast<uint32_t>(i)) +
                       " CompressedSize=" + std::to_string(500 + i) + " CompressedSuffix=.gz>\r\n";
        }
        const std::string name = dir / "list.txt";
        testsupport::writeFile(name, content);
        return name;
    }();
    return path;
}

// Every benchmark here handles the whole list once an iteration.
void countEntries(benchmark::State& state)
{
    state.counters["entries/s"] =
        benchmark::Counter(static_cast<double>(entryCount), benchmark::Counter::kIsIterationInvariantRate);
}

// The floor: only delivering the list's characters, nothing parsed or stored.
void readPatchListText(benchmark::State& state)
{
    const std::string& path = listPath();
    int64_t bytes = 0;
    for (auto _ : state) {
        TextInput input;
        if (!input.open(path)) {
            state.SkipWithError("the list did not open");
            break;
        }
        int64_t n = 0;
        while (input.get() >= 0)
            ++n;
        bytes += n;
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(bytes);
    countEntries(state);
}
BENCHMARK(readPatchListText)->Unit(benchmark::kMillisecond);

void loadPatchList(benchmark::State& state)
{
    const std::string& path = listPath();
    for (auto _ : state) {
        PatchList list;
        if (!list.load(path) || list.elements().size() != entryCount + 2) {
            state.SkipWithError("the list did not load");
            break;
        }
        benchmark::DoNotOptimize(list.elements().data());
    }
    countEntries(state);
}
BENCHMARK(loadPatchList)->Unit(benchmark::kMillisecond);

void loadAndWalkPatchList(benchmark::State& state)
{
    const std::string& path = listPath();
    for (auto _ : state) {
        PatchList list;
        if (!list.load(path)) {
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
    }
    countEntries(state);
}
BENCHMARK(loadAndWalkPatchList)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
