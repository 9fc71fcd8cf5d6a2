#include "patchcore/PatchList.h"

#include "patchcore/FileEntry.h"
#include "patchcore/HeadEntry.h"
#include "MarkupReader.h"
#include "patchcore/TextInput.h"

namespace {

std::unique_ptr<Element> createElement(const std::string& tag)
{
    if (tag == "Head")
        return std::make_unique<HeadEntry>();
    if (tag == "File")
        return std::make_unique<FileEntry>();
    return std::make_unique<Element>(tag);
}

} // namespace

bool PatchList::load(const std::string& path, Keep keep)
{
    TextInput input;
    if (!input.open(path))
        return false;
    // One buffer in which every element gathers its attributes.
    std::string scratch;
    while (skipToMarkup(input) >= 0) {
        std::string tag;
        if (!readTag(input, tag))
            continue;
        if (keep == Keep::entries && tag != "Head" && tag != "File" && tag != "Remove") {
            Element dropped(tag);
            if (!dropped.readBody(input, scratch))
                return false;
            continue;
        }
        std::unique_ptr<Element> element = createElement(tag);
        if (!element->readBody(input, scratch))
            return false;
        append(std::move(element));
    }
    return !input.failed();
}

void PatchList::append(std::unique_ptr<Element> element)
{
    if (!element)
        return;
    // Cursors hand out every "File" element as a FileEntry.
    if (element->getTag() == "File" && dynamic_cast<FileEntry*>(element.get()) == nullptr)
        element = std::make_unique<FileEntry>(*element);
    contents.push_back(std::move(element));
}
