#include "patchcore/TrustState.h"

#include "FileInstaller.h"
#include "patchcore/FileEntry.h"
#include "platform/File.h"

TrustState::TrustState(std::string file) : stateFile(std::move(file)) {}

bool TrustState::load()
{
    sequences.clear();
    if (!platform::fileExists(stateFile))
        return true;
    platform::File input;
    if (input.tryOpen(stateFile, platform::File::Access::read))
        return false;
    std::string text;
    char block[4096];
    try {
        while (size_t n = input.read(block, sizeof block))
            text.append(block, n);
    } catch (const platform::CFileException&) {
        return false;
    }
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false; // every line the writer writes ends in LF
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space > 19 || space + 1 == line.size())
            return false;
        uint64_t value = 0;
        for (size_t i = 0; i < space; ++i) {
            if (line[i] < '0' || line[i] > '9')
                return false;
            value = value * 10 + static_cast<uint64_t>(line[i] - '0');
        }
        sequences[line.substr(space + 1)] = value;
    }
    // The writer makes the file only to record a list: one that names none
    // (empty, or cut short after its first line) has lost what it held, and
    // reading it as no record would take any older list again.
    return !sequences.empty();
}

uint64_t TrustState::sequence(const std::string& listName) const
{
    auto it = sequences.find(listName);
    return it == sequences.end() ? 0 : it->second;
}

bool TrustState::record(const std::string& listName, uint64_t sequence)
{
    if (listName.empty() || listName.find('\n') != std::string::npos ||
        listName.find('\r') != std::string::npos)
        return false;
    std::map<std::string, uint64_t> updated = sequences;
    updated[listName] = sequence;
    std::string text = "# the highest sequence of each signed patch list accepted here\n";
    for (const auto& [name, value] : updated)
        text += std::to_string(value) + " " + name + "\n";

    // Beside the file and on the disk before the rename, the folder after it:
    // a power cut at any moment leaves the old record or the new one, whole.
    FileInstaller installer(stateFile, FileEntry());
    installer.createTemporary().write(text.data(), text.size());
    installer.install();
    sequences = std::move(updated);
    return true;
}
