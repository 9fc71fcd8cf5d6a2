#include "SafePath.h"

#include "patchcore/PathRules.h"
#include "platform/NameEncoding.h"

std::string SafePath::problem(const std::string& path)
{
    std::string why = PathRules::problem(path, PathRules::local);
    if (why.empty() && !platform::isRepresentableName(path))
        why = "it holds bytes that this computer's code page (the ANSI code page) has no character for";
    return why;
}

std::optional<std::string> SafePath::localPath(const FileEntry& entry)
{
    std::string path;
    if (!entry.getFullPath(path) || !problem(path).empty())
        return std::nullopt;
    return path;
}
