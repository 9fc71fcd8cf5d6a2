/*
 * The format is applied at run time, so its placeholders must match one string and then three
 * integers.
 */
#include "appcore/WindowTitle.h"

#include <cstdint>

#include "appcore/FormatText.h"
#include "appcore/Version.h"

std::string formatWindowTitle(const char* format, const std::string& productName)
{
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    parseVersion(buildTag, major, minor, patch);
    return formatText(format, productName.c_str(), major, minor, patch);
}
