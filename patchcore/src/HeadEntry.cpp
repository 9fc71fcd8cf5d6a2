/*
 * Turns a head entry's text attributes into numbers, or answers false.
 */
#include "patchcore/HeadEntry.h"

#include <string>

#include "patchcore/UtcTime.h"

bool HeadEntry::getSequence(uint64_t& out) const
{
    std::string text;
    // Nineteen digits at most: 9999999999999999999 still fits in 64 unsigned bits, so the loop
    // cannot overflow.
    if (!getAttribute("Sequence", text) || text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    out = value;
    return true;
}

bool HeadEntry::getExpiry(int64_t& out) const
{
    std::string text;
    return getAttribute("Expires", text) && UtcTime::parse(text, out);
}
