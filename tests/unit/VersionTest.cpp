// Reading the version numbers from a build tag.
#include "appcore/Version.h"

#include <gtest/gtest.h>

#include <limits>

// A changed build tag must be changed here too, and the first row of the table below reads the
// same tag.
TEST(Version, BuildTag)
{
    EXPECT_EQ(buildTag, "ZOQ_VERSION_1_1_2");
}

// Reading stops at the first part that is not a number and the fields after it are 0, so "V_1_x_3"
// gives 1, 0, 0 and not 1, 0, 3. Numbers out of range are held at the limit: 2147483648 becomes
// 2147483647.
TEST(Version, ParseVersion)
{
    constexpr int32_t max = std::numeric_limits<int32_t>::max();
    constexpr int32_t min = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* tag;
        int32_t major, minor, patch;
    } cases[] = {
        {"ZOQ_VERSION_1_1_2", 1, 1, 2},
        {"1_2", 1, 2, 0},
        {"ZOQ_VERSION_X_Y_Z", 0, 0, 0},
        {"", 0, 0, 0},
        {"7", 7, 0, 0},
        {"A_B_C_D_10_20_30", 10, 20, 30},
        {"V_12_034_5x", 12, 34, 5},
        {"V_-1_+2_-3", -1, 2, -3},
        {"V_ 4_\t5_\n6", 4, 5, 6},
        {"V_4 _5_6", 4, 0, 0}, // nothing skips white space before the separator
        {"V_1_x_3", 1, 0, 0},
        {"V_1__3", 1, 0, 0},
        {"V_-_2_3", 0, 0, 0},
        {"V_1_2_", 1, 2, 0},
        {"___", 0, 0, 0},
        {"R_2147483647_-2147483648_0", max, min, 0},
        {"R_2147483648_-2147483649_99999999999999999999999", max, min, max},
        {"R_-99999999999999999999_1_1", min, 1, 1},
    };
    for (const Case& c : cases) {
        // Starting at 99, a value no row expects, shows up a field that parseVersion leaves
        // unwritten.
        int32_t major = 99, minor = 99, patch = 99;
        parseVersion(c.tag, major, minor, patch);
        EXPECT_EQ(major, c.major) << c.tag;
        EXPECT_EQ(minor, c.minor) << c.tag;
        EXPECT_EQ(patch, c.patch) << c.tag;
    }
}
