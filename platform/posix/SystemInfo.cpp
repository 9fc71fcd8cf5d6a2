/*
 * Fills in the system version and processor type from what uname reports, keeping preset answers
 * when the call fails or the text is not recognised.
 */
#include "platform/SystemInfo.h"

#include <cstdio>
#include <cstring>

#include <sys/utsname.h>

namespace platform {

OsVersion osVersion()
{
    OsVersion version;
    version.platformId = otherSystemPlatformId;
    utsname name{};
    // A release of "6.1.0" gives major 6 and minor 1; scanning stops at the first mismatch.
    if (uname(&name) == 0)
        std::sscanf(name.release, "%d.%d", &version.major, &version.minor);
    return version;
}

int processorType()
{
    utsname name{};
    if (uname(&name) != 0)
        return processorTypes::unknown;
    const char* machine = name.machine;
    if (std::strcmp(machine, "x86_64") == 0)
        return processorTypes::amdX8664;
    if (std::strcmp(machine, "ia64") == 0)
        return processorTypes::intelIa64;
    // Skips the second character, so i386 and i686 both match.
    if (machine[0] == 'i' && std::strcmp(machine + 2, "86") == 0)
        return processorTypes::intelPentium;
    return processorTypes::unknown;
}

} // namespace platform
