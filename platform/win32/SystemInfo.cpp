// The machine's description from the Win32 system queries.
#include "platform/SystemInfo.h"

#include <windows.h>

namespace platform {

OsVersion osVersion()
{
    OsVersion version;
    OSVERSIONINFOA info{};
    // GetVersionExA tells the structure's version by this size and fails when it is not set, so it
    // comes before the call.
    info.dwOSVersionInfoSize = sizeof info;
    if (GetVersionExA(&info)) {
        version.platformId = static_cast<int>(info.dwPlatformId);
        version.major = static_cast<int>(info.dwMajorVersion);
        version.minor = static_cast<int>(info.dwMinorVersion);
    }
    // After a failed query the fields keep the values OsVersion starts with.
    return version;
}

int processorType()
{
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<int>(info.dwProcessorType);
}

} // namespace platform
