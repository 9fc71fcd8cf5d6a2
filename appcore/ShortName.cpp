/*
 * A 50-character name loses its first 8 and, with the 5-character prefix, comes out 47 long.
 */
#include "appcore/ShortName.h"

std::string shortenedName(const std::string& name)
{
    constexpr std::string::size_type longestWhole = 45;
    constexpr std::string::size_type keptTail = 42;
    if (name.size() <= longestWhole)
        return name;
    return ".\\..." + name.substr(name.size() - keptTail);
}
