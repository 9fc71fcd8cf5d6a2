#include "patchcore/UnsignedNumber.h"

std::optional<uint64_t> UnsignedNumber::parse(std::string_view text, uint64_t minimum, uint64_t maximum,
                                              Refusal* refusal, Radix radix)
{
    auto refuse = [refusal](Refusal why) -> std::optional<uint64_t> {
        if (refusal)
            *refusal = why;
        return std::nullopt;
    };
    if (text.empty())
        return refuse(Refusal::empty);
    const auto base = static_cast<uint64_t>(radix);
    uint64_t value = 0;
    bool above = false;
    // Every character is looked at: a text with a non-digit is no number,
    // however large its digits before it.
    for (char c : text) {
        if (c < '0' || static_cast<uint64_t>(c - '0') >= base)
            return refuse(Refusal::notDigit);
        if (above)
            continue;
        const auto digit = static_cast<uint64_t>(c - '0');
        // value * base + digit <= maximum, asked without computing it.
        if (digit > maximum || value > (maximum - digit) / base)
            above = true;
        else
            value = value * base + digit;
    }
    if (above)
        return refuse(Refusal::aboveMaximum);
    if (value < minimum)
        return refuse(Refusal::belowMinimum);
    return value;
}

size_t UnsignedNumber::digitsAt(std::string_view text, size_t pos)
{
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - pos;
}
