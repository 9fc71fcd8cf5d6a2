// The record of accepted lists: round trip, atomic replacement, and a damaged
// file refused rather than read as empty.
#include "patchcore/TrustState.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

TEST(TrustStateTest, RecordsTheHighestSequencePerList)
{
    TempDir dir;
    std::string file = dir / "patchlist.state";
    TrustState state(file);
    ASSERT_TRUE(state.load()); // missing: empty
    EXPECT_EQ(state.sequence("client.lst"), 0u);
    ASSERT_TRUE(state.record("client.lst", 12));
    ASSERT_TRUE(state.record("patcher list.lst", 3));
    ASSERT_TRUE(state.record("client.lst", 13));

    TrustState again(file);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.sequence("client.lst"), 13u);
    EXPECT_EQ(again.sequence("patcher list.lst"), 3u);
    EXPECT_EQ(again.sequence("other"), 0u);
    EXPECT_FALSE(testsupport::exists(file + ".new"));
    EXPECT_EQ(testsupport::listTree(dir.path()), std::vector<std::string>{"patchlist.state"});
}

TEST(TrustStateTest, NamesWithLineEndsAreNotRecorded)
{
    TempDir dir;
    TrustState state(dir / "s");
    EXPECT_FALSE(state.record("a\nb", 1));
    EXPECT_FALSE(state.record("", 1));
    EXPECT_FALSE(testsupport::exists(dir / "s"));
}

TEST(TrustStateTest, DamagedFilesAreRefused)
{
    TempDir dir;
    for (const char* text :
         {"x client.lst\n", "12\n", "12 client.lst", " 12 a\n", "99999999999999999999 a\n", "12 \n"}) {
        testsupport::writeFile(dir / "s", text);
        TrustState state(dir / "s");
        EXPECT_FALSE(state.load()) << text;
    }
    testsupport::writeFile(dir / "s", "# comment\n\n7 a b\n");
    TrustState state(dir / "s");
    ASSERT_TRUE(state.load());
    EXPECT_EQ(state.sequence("a b"), 7u);
}
