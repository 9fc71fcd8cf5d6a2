#include "UpdateCheck.h"

#include <string>
#include <vector>

#include "ChecksumAhead.h"
#include "RunCancelled.h"
#include "SafePath.h"
#include "patchcore/Crc32.h"
#include "patchcore/PatchListIterator.h"
#include "platform/File.h"

namespace {

// Below this many files the threads cost more than they save.
constexpr size_t checksumAheadThreshold = 8;

} // namespace

std::unique_ptr<PatchList> UpdateCheck::outdatedEntries(PatchList& document, bool countCompressed,
                                                        int32_t& totalBytes)
{
    auto result = std::make_unique<PatchList>();
    // Only the checksums are computed ahead; which entries are listed, in what
    // order and with what total is decided below, one entry after another.
    std::vector<FileEntry*> entries;
    std::vector<std::optional<std::string>> paths;
    {
        PatchListIterator iterator(document);
        while (FileEntry* entry = iterator.nextFile()) {
            entries.push_back(entry);
            paths.push_back(SafePath::localPath(*entry));
            iterator.advance();
        }
    }
    std::unique_ptr<ChecksumAhead> ahead;
    if (entries.size() >= checksumAheadThreshold) {
        std::vector<std::string> toChecksum;
        toChecksum.reserve(entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            toChecksum.push_back(paths[i] && entries[i]->crc() ? *paths[i] : std::string());
        ahead = std::make_unique<ChecksumAhead>(std::move(toChecksum));
    }

    for (size_t i = 0; i < entries.size(); ++i) {
        if (cancelled.load())
            throw RunCancelled();
        const FileEntry& entry = *entries[i];
        bool outdated;
        if (ahead) {
            if (!paths[i] || !platform::fileExists(*paths[i])) {
                outdated = true;
            } else {
                ChecksumAhead::Result sum = ahead->get(i);
                outdated = !matches(entry, sum.ok, sum.checksum, sum.length);
            }
        } else {
            outdated = needsUpdate(entry);
        }
        if (!outdated)
            continue;
        result->append(std::make_unique<FileEntry>(entry));
        const std::optional<int32_t> compressed = countCompressed ? entry.compressedSize() : std::nullopt;
        const int32_t size = compressed ? *compressed : entry.size().value_or(0);
        totalBytes = static_cast<int32_t>(static_cast<uint32_t>(totalBytes) + static_cast<uint32_t>(size));
    }
    return result;
}

bool UpdateCheck::needsUpdate(const FileEntry& entry)
{
    const std::optional<std::string> path = SafePath::localPath(entry);
    if (!path || !platform::fileExists(*path))
        return true;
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
