// Decides what is out of date: the "File" entries of a patch list whose local
// file is missing, or whose checksum or length differs from what the list says.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "patchcore/FileEntry.h"
#include "patchcore/PatchList.h"

class UpdateCheck {
public:
    // cancelled is looked at between entries: once set, the check raises RunCancelled.
    explicit UpdateCheck(const std::atomic<bool>& cancelled) : cancelled(cancelled) {}

    // What the run's total counts for an out-of-date entry (what the engine's
    // file sources will fetch for it).
    using CountedBytes = std::function<int32_t(const FileEntry& entry)>;

    // The out-of-date entries of document, in document order, owned by the
    // caller; they are taken out of document, which is left empty. Their
    // counted bytes are added to totalBytes.
    std::unique_ptr<PatchList> outdatedEntries(PatchList& document, const CountedBytes& counted,
                                               int32_t& totalBytes);

    // True when the local file is missing or not current; always for an entry
    // without a local path inside the installation.
    static bool needsUpdate(const FileEntry& entry);
    // True when the local file's checksum and length are the entry's (always
    // when the entry gives no "CRC" number).
    static bool isCurrent(const FileEntry& entry);

private:
    // isCurrent for the entry's local path, already checked.
    static bool isCurrentAt(const FileEntry& entry, const std::string& path);
    // isCurrent on a checksum already taken (checksummed false: it could not be).
    static bool matches(const FileEntry& entry, bool checksummed, uint32_t checksum, uint32_t length);

    const std::atomic<bool>& cancelled;
};
