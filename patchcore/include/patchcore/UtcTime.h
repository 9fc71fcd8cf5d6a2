// Points in time as patch lists write them: UTC, "2027-01-31T18:00:00Z",
// held as seconds since 1970-01-01T00:00:00Z.
#pragma once

#include <cstdint>
#include <string>

class UtcTime {
public:
    static int64_t now();
    static std::string format(int64_t seconds);
    // Only the exact form format() writes, with a real date and time of day.
    static bool parse(const std::string& text, int64_t& seconds);
};
