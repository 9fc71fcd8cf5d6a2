// The files a signed release tells installations to remove: one "Remove"
// element (Name, Path, and Left, the sequence of the first list without the
// file) for each file the live list named that the release no longer has,
// and the live list's own "Remove" entries that the release does not bring
// back, for a client that skipped the releases between. An entry is carried
// for keptReleases sequences, then dropped. Clients remove only a file an
// earlier signed list of theirs installed; lists that do not know "Remove"
// pass over it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "patchcore/PatchList.h"
#include "tools/ReleaseFile.h"

class RemovedFiles {
public:
    // How many sequences a removal is carried in later lists.
    static constexpr uint64_t keptReleases = 10;

    // What the live list named (only a list the publisher trusts: its
    // signature checked).
    void noteLive(const PatchList& live);
    // The "Remove" elements of the list of sequence that publishes files, in
    // the order of their paths; empty when none left. False, with the value
    // in error, when one cannot be written.
    bool render(const std::vector<ReleaseFile>& files, uint64_t sequence, std::string& text, std::string& error);
    // The local paths render wrote, for the publisher's report.
    const std::vector<std::string>& removed() const { return written; }

private:
    struct Entry {
        std::string path; // "Path" of the list
        std::string name;
        uint64_t left = 0; // 0: the file left in the list being written
    };
    // By "Path" + "\" + "Name".
    std::map<std::string, Entry> liveFiles;
    std::map<std::string, Entry> liveRemovals;
    std::vector<std::string> written;
};
