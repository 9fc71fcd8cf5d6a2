// The files a signed release tells the installation to remove: its "Remove"
// entries (Name and Path, as a "File" entry gives them), carried out once
// every file of the release is in place. A file goes only when its path may
// be used here (SafePath), the record of what this list name installed
// (InstalledFiles) holds it, the new list does not name it, and it is a plain
// file of the process's own (no link, no second name): a damaged or hostile
// list can never reach a file the player made, a file of another list, or
// anything outside the installation. Then the new list's files become the
// record.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "InstalledFiles.h"
#include "patchcore/PatchList.h"
#include "patchcore/ProgressListener.h"

class ReleaseRemovals {
public:
    // Takes from document (an accepted signed list, before its entries go)
    // the local paths it names and its "Remove" entries, and reads the record
    // of what listName installed. Raises TrustException when the record is
    // damaged: like the record of accepted lists, it is never read as empty.
    ReleaseRemovals(const PatchList& document, std::string listName,
                    std::string recordFile = InstalledFiles::fileName);

    // Removes what may go, saying so in the status line, then records the
    // new list's files. A file that cannot be removed (held open, say) stays
    // where it is, unused, and in the record, so that the next update that
    // carries its "Remove" tries again; the run does not fail for it. Raises
    // CFileException when the record cannot be replaced. Once only.
    void apply(ProgressListener& listener);

    // Paths compared as the file system of Windows does: case and "/" or "\"
    // do not tell two files apart there.
    static std::string foldedPath(const std::string& path);

private:
    std::string listName;
    InstalledFiles record;
    // Whether the new list names path, compared folded.
    bool namesFolded(const std::string& path) const;

    // The new list's local paths as it writes them, and a hash of each folded
    // (sorted): a list of a million files must not cost a second set of its
    // names. Two paths of one hash only keep a file that could have gone.
    std::set<std::string> named;
    std::vector<uint64_t> namedFolded;
    std::vector<std::string> removals;
};
