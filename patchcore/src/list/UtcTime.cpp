#include "patchcore/UtcTime.h"

#include <chrono>
#include <cstdio>

#include "patchcore/UnsignedNumber.h"

using namespace std::chrono;

int64_t UtcTime::now()
{
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string UtcTime::format(int64_t value)
{
    sys_seconds point{seconds{value}};
    sys_days day = floor<days>(point);
    year_month_day date{day};
    hh_mm_ss<seconds> time{point - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

bool UtcTime::parse(const std::string& text, int64_t& value)
{
    // Fixed positions: sscanf alone would take signs, blanks and short fields.
    static const char shape[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof shape - 1)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i])
            return false;
    }
    // Digits only, checked above: a field of n of them always reads.
    auto number = [&](size_t at, size_t n) {
        return static_cast<int>(*UnsignedNumber::parse(std::string_view(text).substr(at, n), 0, 9999));
    };
    year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                        day{static_cast<unsigned>(number(8, 2))}};
    int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return false;
    sys_seconds point = sys_days{date} + hours{hour} + minutes{minute} + seconds{second};
    value = point.time_since_epoch().count();
    return true;
}
