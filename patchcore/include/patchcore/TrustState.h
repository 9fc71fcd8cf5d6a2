// What an installation remembers of the signed patch lists it accepted: the
// highest sequence number per list name, so that an older list (a replay) is
// refused. A small text file in the installation folder, one line per list,
//   <sequence> <list name>
// replaced as a whole through a temporary file put on the disk before the
// rename (FileInstaller), so a run that dies or a power cut while writing
// leaves the previous state.
#pragma once

#include <cstdint>
#include <map>
#include <string>

class TrustState {
public:
    static constexpr const char* fileName = "patchlist.state";

    explicit TrustState(std::string file = fileName);

    // A missing file is an empty state. False when the file exists but cannot
    // be read, holds a line that is not "<digits> <name>", or records no list
    // (empty, cut short): a damaged record is never taken as none.
    bool load();
    // 0 when the list was never accepted.
    uint64_t sequence(const std::string& listName) const;
    // Raises CFileException when the file cannot be replaced; the old one
    // stays then, whole. A name holding a line end cannot be recorded: false,
    // nothing written.
    bool record(const std::string& listName, uint64_t sequence);

    const std::string& file() const { return stateFile; }

private:
    std::string stateFile;
    std::map<std::string, uint64_t> sequences;
};
