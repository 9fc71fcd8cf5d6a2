/*
 * Keeps past releases of one list, each in a numbered folder under root, as hard links to the live
 * files plus a link to the list itself. keep makes such a folder and drops the lowest numbers
 * beyond the count; load turns one back into the ReleaseFile records it was published from, after
 * checking that its files are there. Both get their paths from releaseFolder and layout, so what
 * one writes the other finds. allLists serves callers that need the lists of all kept releases
 * under a server folder.
 */
#include "tools/KeptReleases.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "patchcore/PatchList.h"
#include "patchcore/PatchListIterator.h"
#include "patchcore/UnsignedNumber.h"
#include "platform/File.h"
#include "tools/Printable.h"
#include "tools/RemoveTree.h"

namespace {

using platform::NativeName;

// A kept release's folder name: a number without leading zeros.
bool parseNumber(const std::string& text, uint64_t& out)
{
    // Each number has one spelling. If "07" were read as 7, releaseFolder(7) would lead to a
    // different folder, "7". This test turns away "0" as well.
    if (text.empty() || text[0] == '0')
        return false;
    const std::optional<uint64_t> number = UnsignedNumber::parse(text, 1, UINT64_MAX);
    if (number)
        out = *number;
    return number.has_value();
}

// A hard link gives the same file a second name, so the kept release still has the content after
// the live name is removed, and takes no second copy of the data.
bool link(const std::string& existing, const std::string& name, std::string& error)
{
    if (std::error_code linked = platform::createHardLink(NativeName{existing}, NativeName{name})) {
        error = "cannot link " + printable(name) + " to " + printable(existing) + ": " + linked.message();
        return false;
    }
    return true;
}

// A file of a kept list as the publisher described it when it published it.
bool fromEntry(const FileEntry& entry, ReleaseFile& file)
{
    // Name, Path, Size, CRC and Mode must all be there, or the entry is refused. The hash, the
    // compressed copy and the chunk index may be absent.
    std::string path, mode, size, crc, compressed;
    if (!entry.getName(file.name) || !entry.getPath(path) || !entry.getAttribute("Size", size) ||
        !entry.getAttribute("CRC", crc) || !entry.getAttribute("Mode", mode))
        return false;
    file.directories.clear();
    // The path "." means the release's top folder and gives no directories; "data\maps" gives
    // "data" and "maps". For the last part end is npos, and substr then takes all that remains.
    if (path != ".") {
        for (size_t start = 0;;) {
            size_t end = path.find('\\', start);
            file.directories.push_back(path.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    file.size = std::strtoll(size.c_str(), nullptr, 10);
    file.crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), nullptr, 10));
    // Mode is octal text, as ListFile writes it: "644" becomes 0644.
    file.mode = static_cast<unsigned>(std::strtoul(mode.c_str(), nullptr, 8));
    entry.getAttribute("SHA256", file.sha256);
    // -1 stands for no compressed copy. keep and load test for >= 0, so leaving a 0 here would
    // make them look for a copy.
    file.compressedSize = entry.getAttribute("CompressedSize", compressed)
                              ? std::strtoll(compressed.c_str(), nullptr, 10)
                              : -1;
    if (auto hash = entry.chunkIndexSha256())
        file.chunkIndexHash = *hash;
    if (auto indexSize = entry.chunkIndexSize())
        file.chunkIndexSize = *indexSize;
    return true;
}

} // namespace

// Only builds the paths; nothing on disk is read or made until a method is called.
KeptReleases::KeptReleases(std::string serverDir, std::string listName)
    : serverDir(serverDir), list(listName), root(serverDir + "/" + folderName + "/" + listName)
{
}

std::string KeptReleases::releaseFolder(uint64_t number) const
{
    return root + "/" + std::to_string(number);
}

ServerLayout KeptReleases::layout(uint64_t number) const
{
    return ServerLayout(releaseFolder(number), ServerLayout::Form::staging);
}

// Names that are not release numbers are skipped. The listing's error is not looked at: with no
// names read, as before the first publish, the result is empty.
std::vector<uint64_t> KeptReleases::numbers() const
{
    std::vector<std::string> names;
    platform::listDirectory(NativeName{root}, names);
    std::vector<uint64_t> found;
    for (const std::string& name : names) {
        uint64_t number = 0;
        if (parseNumber(name, number))
            found.push_back(number);
    }
    // Sorted as numbers, since as text "10" would come before "9". nextNumber relies on the
    // highest being last, and keep on the lowest being first.
    std::sort(found.begin(), found.end());
    return found;
}

// One above the highest kept, so gaps are not filled: with 3 and 5 kept, the next is 6.
uint64_t KeptReleases::nextNumber() const
{
    std::vector<uint64_t> kept = numbers();
    return kept.empty() ? 1 : kept.back() + 1;
}

// The live files and the list must already be in place, since they are what is linked to. A count
// of 0 drops all kept releases of this list and keeps none.
bool KeptReleases::keep(uint64_t number, const ServerLayout& live, const std::vector<ReleaseFile>& files,
                        const std::string& suffix, unsigned count, std::string& error) const
{
    std::vector<uint64_t> kept = numbers();
    if (count == 0) {
        for (uint64_t old : kept)
            removeTree(releaseFolder(old));
        return true;
    }
    // Made in place, no rename: the list's link, made last, marks it whole
    // (one a kill cut short is refused as damaged and dropped in its turn).
    // A release kept under the same number before (an unsigned folder signed
    // later) gives way to this one.
    const std::string folder = releaseFolder(number);
    removeTree(folder);
    if (!ServerLayout(root).makeRoot(error) || !ServerLayout::makeFolder(folder, error))
        return false;
    const ServerLayout into = layout(number);
    bool linked = true;
    // The first link that fails ends the loop, and the half-made folder is removed below. A file
    // with a compressed copy needs a second link, under the suffixed name.
    for (size_t i = 0; linked && i < files.size(); ++i) {
        linked = link(live.nested(files[i]), into.nested(files[i]), error);
        if (linked && files[i].compressedSize >= 0)
            linked = link(live.nested(files[i], suffix), into.nested(files[i], suffix), error);
    }
    if (linked)
        linked = link(serverDir + "/" + list, folder + "/" + listFile, error);
    if (!linked) {
        removeTree(folder);
        return false;
    }
    // Read again because the new folder now counts too. With a count of 2 and 4, 5 and 6 present,
    // 4 goes.
    kept = numbers();
    while (kept.size() > count) {
        removeTree(releaseFolder(kept.front()));
        kept.erase(kept.begin());
    }
    return true;
}

// Fills files, suffix and wasSigned from the kept list, then checks the links. The outputs can be
// partly filled when false is returned, so use them only after true.
bool KeptReleases::load(uint64_t number, std::vector<ReleaseFile>& files, std::string& suffix, bool& wasSigned,
                        std::string& error) const
{
    const std::string folder = releaseFolder(number);
    const std::string keptList = folder + "/" + listFile;
    std::vector<uint64_t> kept = numbers();
    if (std::find(kept.begin(), kept.end(), number) == kept.end()) {
        std::string which;
        for (uint64_t n : kept)
            which += (which.empty() ? "" : ", ") + std::to_string(n);
        error = "no release " + std::to_string(number) + " is kept in " + printable(root) +
                (which.empty() ? std::string(" (none is kept: a publish keeps its release from now on)")
                               : " (kept: " + which + ")");
        return false;
    }
    PatchList document;
    if (!document.load(keptList, PatchList::Keep::entries)) {
        error = "the kept list " + printable(keptList) + " cannot be read: the kept release is damaged; "
                "roll back to another one or publish the release again";
        return false;
    }
    wasSigned = false;
    suffix.clear();
    files.clear();
    // A Head element with a sequence is what makes a release count as signed.
    for (const auto& element : document.elements()) {
        uint64_t sequence = 0;
        if (auto* head = dynamic_cast<const HeadEntry*>(element.get()))
            wasSigned = wasSigned || head->getSequence(sequence);
    }
    PatchListIterator cursor(document);
    const ServerLayout links = layout(number);
    while (FileEntry* entry = cursor.nextFile()) {
        ReleaseFile file;
        if (!fromEntry(*entry, file)) {
            error = "the kept list " + printable(keptList) + " names a file it does not describe whole";
            return false;
        }
        file.number = files.size();
        if (file.compressedSize >= 0)
            entry->getCompressedSuffix(suffix);
        files.push_back(std::move(file));
        cursor.advance();
    }
    // A loop of its own, after the whole list has been read, because the names of the compressed
    // copies need the suffix gathered above. Type and size are compared; the content is not read.
    for (const ReleaseFile& file : files) {
        auto check = [&](const std::string& path, int64_t size) {
            platform::FileStatus st;
            if (platform::queryFileStatus(NativeName{path}, st, false) || !st.regular || st.size != size) {
                error = "the kept release " + std::to_string(number) + " is damaged: " + printable(path) + " (" +
                        printable(file.nestedPath()) + ") is missing or changed; roll back to another "
                        "release or publish this one again";
                return false;
            }
            return true;
        };
        if (!check(links.nested(file), file.size) ||
            (file.compressedSize >= 0 && !check(links.nested(file, suffix), file.compressedSize)))
            return false;
    }
    return true;
}

// Covers all lists under the server folder, not just one object's. The paths returned start with
// serverDir and can be opened as they are.
std::vector<std::string> KeptReleases::allLists(const std::string& serverDir)
{
    std::vector<std::string> lists, names;
    const std::string top = serverDir + "/" + folderName;
    platform::listDirectory(NativeName{top}, names);
    for (const std::string& name : names) {
        std::vector<std::string> releases;
        platform::listDirectory(NativeName{top + "/" + name}, releases);
        for (const std::string& release : releases) {
            uint64_t number = 0;
            const std::string path = top + "/" + name + "/" + release + "/" + listFile;
            platform::FileStatus st;
            // One a kill cut short has no list yet: it names nothing.
            if (parseNumber(release, number) && !platform::queryFileStatus(NativeName{path}, st, false))
                lists.push_back(path);
        }
    }
    return lists;
}
