// The publisher's patch list file: a "Head" element and one "File" element per
// release file, put into markup by the engine's ListWriter, and its temporary.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/ReleaseFile.h"

class ListFile {
public:
    // The whole list; files are written in the order given. False, with the
    // offending value in error, when a value cannot be carried.
    // A signed list's "Head" carries its sequence and expiry, and its files
    // their "SHA256"; headAttributes holds those of the "Head" (none: "<Head>").
    static bool render(const std::vector<ReleaseFile>& files, const std::string& suffix, std::string& text,
                       std::string& error,
                       const std::vector<std::pair<std::string, std::string>>& headAttributes = {});

    // Writes text to a new file in directory, on the disk and readable by all,
    // for the switch (SwitchJournal) to rename onto the list's name in one
    // step, so that readers see the old list or the whole new one; sets
    // temporary. Nothing is left on failure.
    static bool writeTemporary(const std::string& directory, const std::string& text, std::string& temporary,
                               std::string& error);
};
