// The sizes the publisher prints, in the unit that fits.
#include <gtest/gtest.h>

#include "tools/SizeText.h"

namespace {

struct Case {
    int64_t bytes;
    const char* text;
};

TEST(SizeText, EachSizeInTheUnitThatFits)
{
    constexpr int64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {KiB, "1.0 KiB"},
        {19 * KiB, "19.0 KiB"}, // was "0.0 MiB"
        {19 * KiB + 512, "19.5 KiB"},
        {MiB - 1, "1.0 MiB"}, // never "1024.0 KiB"
        {MiB, "1.0 MiB"},
        {20 * MiB + MiB / 2, "20.5 MiB"},
        {GiB - 1, "1.0 GiB"},
        {3 * GiB / 2, "1.5 GiB"},
        {5000 * GiB, "5000.0 GiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizeText::of(c.bytes), c.text) << c.bytes;
}

} // namespace
