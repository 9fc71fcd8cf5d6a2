#include "SafePath.h"

bool SafePath::isInside(const std::string& path)
{
    if (!path.empty() && (path.front() == '\\' || path.front() == '/'))
        return false;
    // A ":" names a drive ("C:x") or an alternate stream on Windows; neither belongs in a list.
    if (path.find(':') != std::string::npos)
        return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::optional<std::string> SafePath::localPath(const FileEntry& entry)
{
    std::string path;
    if (!entry.getFullPath(path) || !isInside(path))
        return std::nullopt;
    return path;
}
