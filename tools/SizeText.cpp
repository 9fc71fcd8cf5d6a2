/*
 * Writes a byte count for people to read: whole bytes below 1024, else one decimal in KiB, MiB or
 * GiB, so 1536 gives "1.5 KiB".
 */
#include "tools/SizeText.h"

#include <cstdio>

std::string SizeText::of(int64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KiB", "MiB", "GiB"};
    double value = static_cast<double>(bytes) / 1024.0;
    size_t unit = 0;
    // 1023.96 KiB would print as "1024.0 KiB": it is 1.0 MiB.
    while (unit + 1 < sizeof units / sizeof *units && value >= 1023.95) {
        // GiB is the last unit, so 2048 GiB stays "2048.0 GiB".
        value /= 1024.0;
        ++unit;
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    return text;
}
