// The display query lives on the user-interface side (user32), beside the
// windows; the files, processes and internet services do not need it.
#include "platform/SystemInfo.h"

#include <windows.h>

#include <cstring>

namespace platform {

bool currentDisplayMode(DisplayMode& mode)
{
    DEVMODEA settings{};
    settings.dmSize = sizeof settings;
    if (!EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &settings))
        return false;
    mode = DisplayMode{};
    // The field holds at most 32 characters and need not end in a NUL.
    const char* name = reinterpret_cast<const char*>(settings.dmDeviceName);
    mode.deviceName.assign(name, strnlen(name, sizeof settings.dmDeviceName));
    mode.width = static_cast<int>(settings.dmPelsWidth);
    mode.height = static_cast<int>(settings.dmPelsHeight);
    mode.bitsPerPixel = static_cast<int>(settings.dmBitsPerPel);
    mode.frequency = static_cast<int>(settings.dmDisplayFrequency);
    return true;
}

} // namespace platform
