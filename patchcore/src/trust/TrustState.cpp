#include "patchcore/TrustState.h"

#include "install/FileInstaller.h"
#include "patchcore/FileEntry.h"
#include "patchcore/UnsignedNumber.h"
#include "platform/File.h"

namespace {

const std::string keyLineStart = "#key ";
constexpr size_t keyIdDigits = 16;

} // namespace

TrustState::TrustState(std::string file) : stateFile(std::move(file)) {}

bool TrustState::isKeyId(const std::string& text)
{
    if (text.size() != keyIdDigits)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool TrustState::load()
{
    records.clear();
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
    // The list of the sequence line just read: a key line names it and no other.
    std::string previous;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return false; // every line the writer writes ends in LF
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, keyLineStart.size(), keyLineStart) == 0) {
            const std::string keyId = line.substr(keyLineStart.size(), keyIdDigits);
            const size_t nameAt = keyLineStart.size() + keyIdDigits + 1;
            if (!isKeyId(keyId) || line.size() <= nameAt || line[nameAt - 1] != ' ' || previous.empty() ||
                line.compare(nameAt, std::string::npos, previous) != 0)
                return false;
            records[previous].keyId = keyId;
            previous.clear();
            continue;
        }
        previous.clear();
        if (line.empty() || line[0] == '#')
            continue;
        size_t space = line.find(' ');
        if (space == 0 || space == std::string::npos || space > 19 || space + 1 == line.size())
            return false;
        const std::optional<uint64_t> value =
            UnsignedNumber::parse(std::string_view(line).substr(0, space), 0, UINT64_MAX);
        if (!value)
            return false;
        previous = line.substr(space + 1);
        records[previous] = Record{*value, ""};
    }
    // The writer makes the file only to record a list: one that names none
    // (empty, or cut short after its first line) has lost what it held, and
    // reading it as no record would take any older list again.
    return !records.empty();
}

const TrustState::Record* TrustState::find(const std::string& listName) const
{
    auto it = records.find(listName);
    return it == records.end() ? nullptr : &it->second;
}

uint64_t TrustState::sequence(const std::string& listName) const
{
    const Record* found = find(listName);
    return found ? found->sequence : 0;
}

bool TrustState::record(const std::string& listName, uint64_t sequence, const std::string& keyId)
{
    if (listName.empty() || listName.find('\n') != std::string::npos ||
        listName.find('\r') != std::string::npos || !isKeyId(keyId))
        return false;
    std::map<std::string, Record> updated = records;
    updated[listName] = Record{sequence, keyId};
    std::string text = "# the highest sequence of each signed patch list accepted here\n";
    // The key after the sequence: a file cut short between them reads as a
    // record of no known key, which binds whatever the keys.
    for (const auto& [name, entry] : updated) {
        text += std::to_string(entry.sequence) + " " + name + "\n";
        if (!entry.keyId.empty())
            text += keyLineStart + entry.keyId + " " + name + "\n";
    }

    // Beside the file and on the disk before the rename, the folder after it:
    // a power cut at any moment leaves the old record or the new one, whole.
    FileInstaller installer(stateFile, FileEntry());
    installer.createTemporary().write(text.data(), text.size());
    installer.install();
    records = std::move(updated);
    return true;
}
