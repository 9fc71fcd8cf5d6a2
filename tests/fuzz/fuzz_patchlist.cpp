// Loads arbitrary bytes as a patch list and reads every entry as the engine does.
#include "patchcore/FileEntry.h"
#include "tests/fuzz/FuzzInputFile.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = FuzzInputFile::write(data, size);
    PatchList list;
    list.load(path);
    PatchListIterator it(list);
    // A null entry ends the loop, and each turn finishes with advance().
    while (FileEntry* entry = it.nextFile()) {
        std::string text;
        int32_t number = 0;
        uint32_t crc = 0;
        // The values are dropped: arbitrary bytes have no right answer, so the run only shows
        // whether reading them crashes.
        entry->getFullPath(text);
        entry->getPath(text);
        entry->getName(text);
        entry->getCompressedSuffix(text);
        entry->getSize(number);
        entry->getCompressedSize(number);
        entry->getCrc(crc);
        // Reads through a copy too, so the copy constructor meets the same odd entries.
        FileEntry copy(*entry);
        copy.getFullPath(text);
        it.advance();
    }
    return 0;
}
