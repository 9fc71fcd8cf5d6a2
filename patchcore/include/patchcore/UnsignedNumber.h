// The one reader of numbers written as digits (configuration values, list
// attributes, header fields, the trust record, the build tag): no sign, no
// blank, a range the caller names, and no overflow however long the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

class UnsignedNumber {
public:
    enum class Radix : unsigned { octal = 8, decimal = 10 };
    // Why a text is not a number within the bounds.
    enum class Refusal {
        empty,
        notDigit,     // a sign, a blank, a prefix or any other character that is no digit
        belowMinimum, // digits only, its value below minimum
        aboveMaximum, // digits only, its value above maximum (however many digits)
    };

    // The value of text when it is digits of radix only and lies within
    // [minimum, maximum]; else none, and why in *refusal when one is given.
    // Leading zeros are digits like any other ("007" is 7). Any number of
    // digits is read without overflowing.
    // Inline: the list's sizes and checksums are read with it, entry by entry.
    static std::optional<uint64_t> parse(std::string_view text, uint64_t minimum, uint64_t maximum,
                                         Refusal* refusal = nullptr, Radix radix = Radix::decimal);
    // How many decimal digits text holds from pos on (0 when pos is past its end).
    static size_t digitsAt(std::string_view text, size_t pos);
};

inline std::optional<uint64_t> UnsignedNumber::parse(std::string_view text, uint64_t minimum,
                                                     uint64_t maximum, Refusal* refusal, Radix radix)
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

inline size_t UnsignedNumber::digitsAt(std::string_view text, size_t pos)
{
    size_t end = pos;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end - pos;
}
