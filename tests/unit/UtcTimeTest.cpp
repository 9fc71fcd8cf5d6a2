// Expiry times as lists write them: known instants both ways, and only the
// exact form with a real date read back.
#include "patchcore/UtcTime.h"

#include <gtest/gtest.h>

TEST(UtcTimeTest, KnownInstants)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1798761599, "2026-12-31T23:59:59Z"},
        {4102444800, "2100-01-01T00:00:00Z"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(UtcTime::format(seconds), text);
        int64_t back = -1;
        ASSERT_TRUE(UtcTime::parse(text, back)) << text;
        EXPECT_EQ(back, seconds);
    }
}

TEST(UtcTimeTest, OnlyTheExactFormReads)
{
    int64_t value = 42;
    for (const char* bad :
         {"", "2026-12-31", "2026-12-31T23:59:59", "2026-12-31 23:59:59Z", "2026-02-30T00:00:00Z",
          "2026-13-01T00:00:00Z", "2026-12-31T24:00:00Z", "2026-12-31T23:60:00Z", "+026-12-31T23:59:59Z",
          "2026-12-31T23:59:59z", "2026-12-31T23:59:59Z "})
        EXPECT_FALSE(UtcTime::parse(bad, value)) << bad;
    EXPECT_EQ(value, 42);
}
