#include "patchcore/PatchListIterator.h"

#include "patchcore/FileEntry.h"

Element* PatchListIterator::current() const
{
    const auto& elements = list.elements();
    return position < elements.size() ? elements[position].get() : nullptr;
}

void PatchListIterator::advance()
{
    if (position < list.elements().size())
        ++position;
}

Element* PatchListIterator::findTag(const std::string& tag)
{
    const auto& elements = list.elements();
    while (position < elements.size() && elements[position]->getTag() != tag)
        ++position;
    return current();
}

FileEntry* PatchListIterator::nextFile()
{
    return dynamic_cast<FileEntry*>(findTag("File"));
}
