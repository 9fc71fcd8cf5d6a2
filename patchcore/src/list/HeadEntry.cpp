#include "patchcore/HeadEntry.h"

#include <string>

#include "patchcore/UnsignedNumber.h"
#include "patchcore/UtcTime.h"

bool HeadEntry::getSequence(uint64_t& out) const
{
    // At most 19 digits (leading zeros among them): any such number fits.
    std::string text;
    if (!getAttribute("Sequence", text) || text.size() > 19)
        return false;
    const std::optional<uint64_t> value = UnsignedNumber::parse(text, 0, UINT64_MAX);
    if (!value)
        return false;
    out = *value;
    return true;
}

bool HeadEntry::getExpiry(int64_t& out) const
{
    std::string text;
    return getAttribute("Expires", text) && UtcTime::parse(text, out);
}
