// What an installation remembers of the files its accepted signed patch lists
// named: per list name, the local paths the last accepted list of that name
// installed or found current (and the ones a release asked to remove that
// could not be removed yet). Only a path in this record can ever be removed
// on a list's word, so a damaged or hostile list cannot reach a file the
// player made. A small text file in the installation folder, for each list
//   list <list name>
//   <local path>            (one line each, as the list writes it)
//   end <list name>
// replaced as a whole as patchlist.state is (FileInstaller: on the disk
// before its rename), so a power cut leaves the old record or the new one.
#pragma once

#include <map>
#include <set>
#include <string>

class InstalledFiles {
public:
    static constexpr const char* fileName = "patchlist.files";

    explicit InstalledFiles(std::string file = fileName);

    // A missing file is an empty record. False when the file exists but
    // cannot be read or is not whole: a line outside a list's block, a block
    // without its end, a last line without its line end, or no list at all.
    // A damaged record is never taken as none.
    bool load();
    // Empty when the list never recorded any.
    const std::set<std::string>& paths(const std::string& listName) const;
    // Replaces what listName recorded with paths. Raises CFileException when
    // the file cannot be replaced; the old one stays then, whole. A name or
    // a path holding a line end cannot be recorded: false, nothing written.
    bool record(const std::string& listName, const std::set<std::string>& paths);

    const std::string& file() const { return recordFile; }

private:
    std::string recordFile;
    std::map<std::string, std::set<std::string>> lists;
};
