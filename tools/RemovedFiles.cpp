#include "tools/RemovedFiles.h"

#include <set>

#include "patchcore/ListWriter.h"
#include "patchcore/UnsignedNumber.h"
#include "tools/Printable.h"

void RemovedFiles::noteLive(const PatchList& live)
{
    for (const auto& element : live.elements()) {
        const std::string tag = element->getTag();
        if (tag != "File" && tag != "Remove")
            continue;
        Entry entry;
        if (!element->getAttribute("Path", entry.path) || !element->getAttribute("Name", entry.name))
            continue;
        const std::string key = entry.path + "\\" + entry.name;
        if (tag == "File") {
            liveFiles[key] = entry;
            continue;
        }
        std::string left;
        if (!element->getAttribute("Left", left))
            continue;
        if (std::optional<uint64_t> value = UnsignedNumber::parse(left, 1, UINT64_MAX)) {
            entry.left = *value;
            liveRemovals[key] = entry;
        }
    }
}

bool RemovedFiles::render(const std::vector<ReleaseFile>& files, uint64_t sequence, std::string& text,
                          std::string& error)
{
    std::set<std::string> released;
    for (const ReleaseFile& file : files)
        released.insert(file.fullPath());
    std::map<std::string, Entry> gone;
    for (const auto& [key, entry] : liveRemovals)
        if (!released.count(key) && entry.left <= sequence && sequence - entry.left < keptReleases)
            gone[key] = entry;
    for (const auto& [key, entry] : liveFiles) {
        if (!released.count(key)) {
            gone[key] = entry;
            gone[key].left = sequence;
        }
    }
    ListWriter writer;
    written.clear();
    for (const auto& [key, entry] : gone) {
        writer.openElement("Remove");
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"Name", entry.name},
                                          {"Path", entry.path},
                                          {"Left", std::to_string(entry.left)}}) {
            if (!writer.addAttribute(name, value)) {
                error = std::string("the ") + name + " value '" + printable(value) +
                        "' cannot be written in a patch list";
                return false;
            }
        }
        writer.closeElement();
        written.push_back(key);
    }
    text = writer.text();
    return true;
}
