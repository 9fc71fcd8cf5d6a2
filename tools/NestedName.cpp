/*
 * Joins path and name with a backslash, checks the result part by part and rejoins the parts with
 * slashes, refusing the whole name at the first bad part.
 */
#include "tools/NestedName.h"

std::string nestedName(const std::string& path, const std::string& name)
{
    std::string fullPath = path + "\\" + name;
    std::string nested;
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t end = fullPath.find('\\', start);
        bool last = end == std::string::npos;
        std::string part = fullPath.substr(start, last ? std::string::npos : end - start);
        // A leading "." is the top level itself ("." alone, or ".\data").
        bool topLevel = first && !last && part == ".";
        if (!topLevel) {
            // An empty path is refused too: "" and "x" make "\x", whose first part is empty.
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
                return {};
            nested += (nested.empty() ? "" : "/") + part;
        }
        if (last)
            break;
        first = false;
        start = end + 1;
    }
    return nested;
}
