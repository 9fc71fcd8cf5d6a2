#include "patchcore/FileEntry.h"

bool FileEntry::getFullPath(std::string& out) const
{
    std::string path;
    std::string name;
    if (!getPath(path) || !getName(name)) {
        out.clear();
        return false;
    }
    out = path + '\\' + name;
    return true;
}
