#include "platform/NameEncoding.h"

#include <windows.h>

#include <limits>

namespace platform {

bool isRepresentableName(const std::string& name)
{
    if (name.empty())
        return true;
    if (name.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    // What the A functions do with the name: the ANSI code page's conversion,
    // here told to fail where they would put a replacement character instead.
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()),
                               nullptr, 0) != 0;
}

} // namespace platform
