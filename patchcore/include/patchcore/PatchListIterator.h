// A cursor over a PatchList.
#pragma once

#include <cstddef>
#include <string>

#include "patchcore/PatchList.h"

class FileEntry;

class PatchListIterator {
public:
    explicit PatchListIterator(const PatchList& list) : list(list) {}

    Element* current() const;
    void advance();
    // From the position, the first element with this tag (position left on it).
    Element* findTag(const std::string& tag);
    // findTag("File"); every "File" element of a list is a FileEntry (load and
    // append see to that).
    FileEntry* nextFile();

private:
    const PatchList& list;
    size_t position = 0;
};
