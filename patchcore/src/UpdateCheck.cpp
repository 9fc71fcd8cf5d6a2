#include "UpdateCheck.h"

#include <string>
#include <vector>

#include "checksum/ChecksumAhead.h"
#include "transfer/RunCancelled.h"
#include "install/SafePath.h"
#include "patchcore/Crc32.h"
#include "patchcore/PatchListIterator.h"
#include "platform/File.h"

namespace {

// Below this many files the threads cost more than they save.
constexpr size_t checksumAheadThreshold = 8;

} // namespace

std::unique_ptr<PatchList> UpdateCheck::outdatedEntries(PatchList& document, const CountedBytes& counted,
                                                        int32_t& totalBytes)
{
    auto result = std::make_unique<PatchList>();
    // The entries move from the document into the result, and those that are
    // current are freed as the walk passes them: a long list is never held
    // twice, nor its local paths beside it.
    std::vector<std::unique_ptr<FileEntry>> files;
    {
        std::vector<std::unique_ptr<Element>> elements = document.takeElements();
        for (std::unique_ptr<Element>& element : elements) {
            // Every "File" element of a list is a FileEntry (load and append see to that).
            if (element->getTag() == "File")
                files.emplace_back(static_cast<FileEntry*>(element.release()));
        }
    }
    // Only the checksums are computed ahead; which entries are listed, in what
    // order and with what total is decided below, one entry after another.
    std::unique_ptr<ChecksumAhead> ahead;
    if (files.size() >= checksumAheadThreshold) {
        std::vector<std::string> toChecksum;
        toChecksum.reserve(files.size());
        for (const std::unique_ptr<FileEntry>& file : files) {
            std::optional<std::string> path = file->crc() ? SafePath::localPath(*file) : std::nullopt;
            toChecksum.push_back(path ? std::move(*path) : std::string());
        }
        ahead = std::make_unique<ChecksumAhead>(std::move(toChecksum));
    }

    for (size_t i = 0; i < files.size(); ++i) {
        if (cancelled.load())
            throw RunCancelled();
        const FileEntry& entry = *files[i];
        bool outdated;
        if (ahead) {
            const std::optional<std::string> path = SafePath::localPath(entry);
            if (!path) {
                outdated = true;
            } else if (entry.crc()) {
                // A missing file fails its checksum: no lookup of its name before.
                ChecksumAhead::Result sum = ahead->get(i);
                outdated = !matches(entry, sum.ok, sum.checksum, sum.length);
            } else {
                outdated = !platform::fileExists(*path);
            }
        } else {
            outdated = needsUpdate(entry);
        }
        if (!outdated) {
            files[i].reset();
            continue;
        }
        const int32_t size = counted(entry);
        totalBytes = static_cast<int32_t>(static_cast<uint32_t>(totalBytes) + static_cast<uint32_t>(size));
        result->append(std::move(files[i]));
    }
    return result;
}

bool UpdateCheck::needsUpdate(const FileEntry& entry)
{
    const std::optional<std::string> path = SafePath::localPath(entry);
    if (!path)
        return true;
    // With a "CRC" number a missing file fails its checksum; without one only
    // the file's presence counts.
    if (!entry.crc())
        return !platform::fileExists(*path);
    return !isCurrentAt(entry, *path);
}

bool UpdateCheck::isCurrent(const FileEntry& entry)
{
    if (!entry.crc())
        return true;
    const std::optional<std::string> path = SafePath::localPath(entry);
    return path && isCurrentAt(entry, *path);
}

bool UpdateCheck::isCurrentAt(const FileEntry& entry, const std::string& path)
{
    if (!entry.crc())
        return true;
    Crc32 checksum;
    uint32_t value = 0;
    uint32_t length = 0;
    bool ok = checksum.checksumFile(path, value, length);
    return matches(entry, ok, value, length);
}

bool UpdateCheck::matches(const FileEntry& entry, bool checksummed, uint32_t checksum, uint32_t length)
{
    const std::optional<uint32_t> crc = entry.crc();
    if (!crc)
        return true;
    if (!checksummed || checksum != *crc)
        return false;
    // Without "Size" the checksum alone decides.
    const std::optional<int32_t> size = entry.size();
    return !size || static_cast<int64_t>(length) == *size;
}
