/*
 * Keeps a set of paths per list name in memory and mirrors it in a text file of framed blocks.
 * load parses the whole file into the map, paths looks a name up there, and record rewrites every
 * block from the map, not just the changed one. So load must succeed before record is called, or
 * blocks of other lists already on the disk are lost.
 */
#include "InstalledFiles.h"

#include "FileInstaller.h"
#include "patchcore/FileEntry.h"
#include "platform/File.h"

namespace {

const std::string listLineStart = "list ";
const std::string endLineStart = "end ";
const std::set<std::string> none;

// A path such as "a\nb" would come back from load as two paths, so record refuses such text before
// writing.
bool holdsLineEnd(const std::string& text)
{
    return text.find('\n') != std::string::npos || text.find('\r') != std::string::npos;
}

} // namespace

InstalledFiles::InstalledFiles(std::string file) : recordFile(std::move(file)) {}

bool InstalledFiles::load()
{
    // The map fills as lines are parsed: after a false return it may hold part of the record.
    lists.clear();
    if (!platform::fileExists(recordFile))
        return true;
    platform::File input;
    if (input.tryOpen(recordFile, platform::File::Access::readNoFollow) || !input.status().regular)
        return false;
    std::string text;
    char block[64 * 1024];
    try {
        while (size_t n = input.read(block, sizeof block))
            text.append(block, n);
    } catch (const platform::CFileException&) {
        return false;
    }
    // The list whose block is open, and whether one is.
    std::string open;
    bool inside = false;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false; // every line the writer writes ends in LF
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!inside) {
            if (line.empty() || line[0] == '#')
                continue;
            if (line.compare(0, listLineStart.size(), listLineStart) != 0 || line.size() == listLineStart.size())
                return false;
            open = line.substr(listLineStart.size());
            inside = true;
            // Makes the entry even when no path follows, so a list recorded with no paths survives
            // a reload.
            lists[open];
        } else if (line == endLineStart + open) {
            inside = false;
        } else if (line.empty()) {
            return false;
        } else {
            lists[open].insert(line);
        }
    }
    // The writer makes the file only to record a list, and ends each block:
    // one cut short has lost what it held.
    return !inside && !lists.empty();
}

// The reference points into the map or to the shared empty set; a later load or record can leave
// it dangling.
const std::set<std::string>& InstalledFiles::paths(const std::string& listName) const
{
    auto it = lists.find(listName);
    return it == lists.end() ? none : it->second;
}

bool InstalledFiles::record(const std::string& listName, const std::set<std::string>& paths)
{
    if (listName.empty() || holdsLineEnd(listName))
        return false;
    for (const std::string& path : paths)
        if (path.empty() || holdsLineEnd(path))
            return false;
    // Changed as a copy, so that memory still matches the old file if the install below throws.
    std::map<std::string, std::set<std::string>> updated = lists;
    updated[listName] = paths;
    std::string text = "# the files each signed patch list installed here\n";
    for (const auto& [name, names] : updated) {
        text += listLineStart + name + "\n";
        for (const std::string& path : names)
            text += path + "\n";
        text += endLineStart + name + "\n";
    }
    FileInstaller installer(recordFile, FileEntry());
    installer.createTemporary().write(text.data(), text.size());
    installer.install();
    lists = std::move(updated);
    return true;
}
