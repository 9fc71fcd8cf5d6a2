// What the error reports say about the machine: the operating system's
// version, the processor type and the current display mode.
#pragma once

#include <string>

namespace platform {

struct OsVersion {
    int platformId = 0; // Windows: 0 Win32s, 1 Windows 95/98, 2 NT; elsewhere otherSystemPlatformId
    int major = 0;
    int minor = 0;
};

// The platform identifier reported outside the Windows family: one that family
// does not use for a desktop system, so reports name it "Uknown OS".
constexpr int otherSystemPlatformId = 3;

// The Windows processor type numbers used for the machine's architecture.
namespace processorTypes {
constexpr int intelPentium = 586; // i386 to i686
constexpr int intelIa64 = 2200;
constexpr int amdX8664 = 8664;
constexpr int unknown = 0; // any other architecture
} // namespace processorTypes

struct DisplayMode {
    std::string deviceName;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int frequency = 0; // Hz; 0 when the display does not say
};

// Outside Windows: otherSystemPlatformId and the kernel's major and minor release numbers.
OsVersion osVersion();
int processorType();
// False when no display can be reached (no $DISPLAY, or it does not answer).
// Part of platform_display, beside the user interface: it needs the window system.
bool currentDisplayMode(DisplayMode& mode);

} // namespace platform
