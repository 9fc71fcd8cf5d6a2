// Staged rollouts on the installation's side: the share a percentage takes
// of 10,000 installations, an installation that never goes back and forth as
// the share changes, and the bucket file, made once and refused when damaged.
#include "patchcore/src/trust/RolloutBucket.h"
#include "patchcore/src/RolloutChoice.h"

#include <random>

#include "patchcore/TrustException.h"
#include "patchcore/TrustState.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using testsupport::TempDir;

TEST(RolloutBucketTest, ThePercentageTakesItsShareOfTenThousandInstallations)
{
    std::mt19937 draw(21);
    std::uniform_int_distribution<uint32_t> bucket(0, RolloutBucket::buckets - 1);
    std::vector<uint32_t> random(10000);
    for (uint32_t& b : random)
        b = bucket(draw);
    for (uint32_t percent : {0u, 1u, 10u, 25u, 50u, 99u, 100u}) {
        size_t everyBucket = 0, drawn = 0;
        for (uint32_t b = 0; b < RolloutBucket::buckets; ++b)
            everyBucket += RolloutBucket::inShare(b, percent);
        for (uint32_t b : random)
            drawn += RolloutBucket::inShare(b, percent);
        EXPECT_EQ(everyBucket, percent * 100) << percent;
        // Within one percent of the 10,000.
        EXPECT_NEAR(static_cast<double>(drawn), percent * 100.0, 100.0) << percent;
    }
}

TEST(RolloutBucketTest, AnInstallationInTheRolloutStaysInWhateverTheShare)
{
    // Sequences under the rollout list's name, as the record of accepted lists holds them.
    const RolloutChoice::Rollout at10{"client.lst.rollout", 10, 7};
    const uint32_t inside = 999, outside = 1000;
    EXPECT_TRUE(RolloutChoice::takes(inside, at10, 0));
    EXPECT_FALSE(RolloutChoice::takes(outside, at10, 0));
    // The share goes down to 5: the installation that took the rollout at 10 stays in.
    const RolloutChoice::Rollout at5{"client.lst.rollout", 5, 7};
    EXPECT_TRUE(RolloutChoice::takes(inside, at5, 7));
    EXPECT_TRUE(RolloutChoice::takes(inside, at5, 9));
    // A record of an earlier rollout (below its first sequence) is no reason to be in this one.
    EXPECT_FALSE(RolloutChoice::takes(inside, at5, 6));
    // Every percentage from 1 to 100 in turn: once in, never out.
    for (uint32_t bucket = 0; bucket < RolloutBucket::buckets; bucket += 37) {
        bool wasIn = false;
        for (uint32_t percent = 1; percent <= 100; ++percent) {
            bool in = RolloutChoice::takes(bucket, {"r", percent, 7}, wasIn ? 7 : 0);
            EXPECT_TRUE(in || !wasIn) << bucket << " at " << percent;
            wasIn = in;
        }
    }
}

TEST(RolloutBucketTest, TheBucketIsMadeOnceAndKept)
{
    TempDir dir;
    RolloutBucket bucket(dir / "patchlist.bucket");
    std::optional<uint32_t> first = bucket.loadOrCreate();
    ASSERT_TRUE(first);
    EXPECT_LT(*first, RolloutBucket::buckets);
    EXPECT_EQ(testsupport::readFile(dir / "patchlist.bucket"), RolloutBucket::text(*first));
    for (int run = 0; run < 5; ++run)
        EXPECT_EQ(RolloutBucket(dir / "patchlist.bucket").loadOrCreate(), first);
}

TEST(RolloutBucketTest, ADamagedBucketIsRefusedNotDrawnAgain)
{
    const std::string heading = "# this installation's place in staged rollouts, 0 to 9999\n";
    for (const std::string& damaged : {std::string(), heading, heading + "12", heading + "10000\n",
                                       heading + "-1\n", heading + "12 \n", heading + "00012\n", std::string("12\n")}) {
        TempDir dir;
        testsupport::writeFile(dir / "patchlist.bucket", damaged);
        EXPECT_FALSE(RolloutBucket(dir / "patchlist.bucket").loadOrCreate()) << damaged;
        EXPECT_EQ(testsupport::readFile(dir / "patchlist.bucket"), damaged);
        EXPECT_THROW(RolloutChoice::forInstallation({"r", 50, 1}, dir / "patchlist.bucket", dir / "patchlist.state"),
                     TrustException);
    }
    EXPECT_EQ(RolloutBucket::parse(heading + "9999\n"), 9999u);
    EXPECT_EQ(RolloutBucket::parse(heading + "0\n"), 0u);
}
