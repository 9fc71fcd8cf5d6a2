// Reading unsigned numbers written as digits, within the caller's bounds.
#include "patchcore/UnsignedNumber.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using Refusal = UnsignedNumber::Refusal;
using Radix = UnsignedNumber::Radix;

struct NumberCase {
    const char* text;
    uint64_t minimum, maximum;
    Radix radix;
    std::optional<uint64_t> value; // none: refused
    Refusal refusal;               // why, when refused
};

constexpr uint64_t all = UINT64_MAX;
constexpr Radix dec = Radix::decimal;
constexpr Radix oct = Radix::octal;

const NumberCase numberCases[] = {
    // Digits only.
    {"0", 0, all, dec, 0, {}},
    {"7", 0, all, dec, 7, {}},
    {"1234567890", 0, all, dec, 1234567890, {}},
    {"", 0, all, dec, std::nullopt, Refusal::empty},
    {"+5", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"-5", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"-0", 0, all, dec, std::nullopt, Refusal::notDigit},
    {" 5", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"5 ", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"5\n", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"\t5", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"1 2", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"12x", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"abc", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"0x1F", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"1e3", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"1.0", 0, all, dec, std::nullopt, Refusal::notDigit},
    {"\xd9\xa3", 0, all, dec, std::nullopt, Refusal::notDigit}, // a digit of another script
    {"/", 0, all, dec, std::nullopt, Refusal::notDigit},        // the bytes either side of '0'..'9'
    {":", 0, all, dec, std::nullopt, Refusal::notDigit},
    // Leading zeros are digits, however many.
    {"007", 0, all, dec, 7, {}},
    {"000", 0, all, dec, 0, {}},
    {"000000000000000000000000000000030", 1, 86400, dec, 30, {}},
    // The bounds, both inclusive.
    {"1", 1, 16, dec, 1, {}},
    {"16", 1, 16, dec, 16, {}},
    {"0", 1, 16, dec, std::nullopt, Refusal::belowMinimum},
    {"17", 1, 16, dec, std::nullopt, Refusal::aboveMaximum},
    {"86401", 0, 86400, dec, std::nullopt, Refusal::aboveMaximum},
    {"5", 5, 5, dec, 5, {}},
    {"4", 5, 5, dec, std::nullopt, Refusal::belowMinimum},
    {"6", 5, 5, dec, std::nullopt, Refusal::aboveMaximum},
    {"0", 0, 0, dec, 0, {}},
    {"1", 0, 0, dec, std::nullopt, Refusal::aboveMaximum},
    {"9", 0, 8, dec, std::nullopt, Refusal::aboveMaximum}, // a last digit above the maximum itself
    // The edge of 64 bits and past it: refused, never wrapped round.
    {"18446744073709551615", 0, all, dec, UINT64_MAX, {}},
    {"018446744073709551615", 0, all, dec, UINT64_MAX, {}},
    {"18446744073709551616", 0, all, dec, std::nullopt, Refusal::aboveMaximum},
    {"18446744073709551625", 0, all, dec, std::nullopt, Refusal::aboveMaximum},
    {"99999999999999999999", 0, all, dec, std::nullopt, Refusal::aboveMaximum},
    {"36893488147419103232", 0, all, dec, std::nullopt, Refusal::aboveMaximum}, // 2^65: wraps to 0
    {"4294967295", 0, UINT32_MAX, dec, UINT32_MAX, {}},
    {"4294967296", 0, UINT32_MAX, dec, std::nullopt, Refusal::aboveMaximum},
    {"99999999999999999999999999999999999999", 0, 9, dec, std::nullopt, Refusal::aboveMaximum},
    // A non-digit after an overflow is still no number.
    {"99999999999999999999x", 0, all, dec, std::nullopt, Refusal::notDigit},
    // Octal: 8 and 9 are no digits.
    {"755", 0, 0777777, oct, 0755, {}},
    {"0644", 0, 0777777, oct, 0644, {}},
    {"777777", 0, 0777777, oct, 0777777, {}},
    {"1000000", 0, 0777777, oct, std::nullopt, Refusal::aboveMaximum},
    {"8", 0, 0777777, oct, std::nullopt, Refusal::notDigit},
    {"79", 0, 0777777, oct, std::nullopt, Refusal::notDigit},
    {"1777777777777777777777", 0, all, oct, UINT64_MAX, {}},
    {"2000000000000000000000", 0, all, oct, std::nullopt, Refusal::aboveMaximum},
};

} // namespace

TEST(UnsignedNumberTest, ReadsDigitsOnlyWithinTheBounds)
{
    for (const NumberCase& c : numberCases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)) + " in [" + std::to_string(c.minimum) +
                     ", " + std::to_string(c.maximum) + "] radix " +
                     std::to_string(static_cast<unsigned>(c.radix)));
        // Set to another refusal first, so that the test sees it written (and left alone on success).
        const Refusal before = c.refusal == Refusal::empty ? Refusal::notDigit : Refusal::empty;
        Refusal refusal = before;
        EXPECT_EQ(UnsignedNumber::parse(c.text, c.minimum, c.maximum, &refusal, c.radix), c.value);
        EXPECT_EQ(refusal, c.value ? before : c.refusal) << "why it was refused, and only then";
        EXPECT_EQ(UnsignedNumber::parse(c.text, c.minimum, c.maximum, nullptr, c.radix), c.value)
            << "without a place for the refusal";
    }
}

TEST(UnsignedNumberTest, ReadsOnlyTheTextItIsGiven)
{
    // A view into a longer text: the digits after its end are not its own.
    const std::string line = "12345 client.lst";
    EXPECT_EQ(UnsignedNumber::parse(std::string_view(line).substr(0, 3), 0, UINT64_MAX), 123u);
    const std::string withNul("1\0002", 3);
    EXPECT_EQ(UnsignedNumber::parse(withNul, 0, UINT64_MAX), std::nullopt);
}

TEST(UnsignedNumberTest, CountsTheDigitsAtAPlace)
{
    const struct {
        const char* text;
        size_t pos, digits;
    } cases[] = {
        {"", 0, 0},     {"12", 0, 2},   {"12", 1, 1}, {"12", 2, 0}, {"12", 5, 0},
        {"x12y", 0, 0}, {"x12y", 1, 2}, {"-7", 0, 0}, {"-7", 1, 1}, {"007 ", 0, 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UnsignedNumber::digitsAt(c.text, c.pos), c.digits) << c.text << " at " << c.pos;
}
