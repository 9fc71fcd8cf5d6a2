// The listener base: its two byte counters and its do-nothing defaults.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "patchcore/ProgressListener.h"

TEST(ProgressListenerTest, CountersFollowFilesAndBlocks)
{
    ProgressListener listener;
    EXPECT_EQ(listener.bytesDone, 0);
    EXPECT_EQ(listener.fileBytesDone, 0);

    // Every call in any order: nothing but the two counters changes.
    listener.addProgress(2);
    listener.onFinish();
    listener.setStatus("Downloading...");
    listener.setTotal(-1);
    listener.onStart();
    EXPECT_EQ(listener.bytesDone, 2);
    EXPECT_EQ(listener.fileBytesDone, 2);

    listener.startFile("a", 3);
    EXPECT_EQ(listener.fileBytesDone, 0);
    EXPECT_EQ(listener.bytesDone, 2) << "a new file leaves the run's count alone";
    listener.addProgress(1);
    listener.addProgress(2);
    listener.addProgress(0);
    listener.startFile("b", 5);
    listener.addProgress(5);
    EXPECT_EQ(listener.bytesDone, 10);
    EXPECT_EQ(listener.fileBytesDone, 5);
}

TEST(ProgressListenerTest, CountsPastTwoGibibytesWrapWithoutOverflow)
{
    // A run of more than 2^31 - 1 bytes must not be undefined behaviour.
    ProgressListener listener;
    listener.startFile("big", std::numeric_limits<int32_t>::max());
    for (int i = 0; i < 3; ++i)
        listener.addProgress(1 << 30);
    EXPECT_EQ(listener.bytesDone, static_cast<int32_t>(3u << 30));
    EXPECT_EQ(listener.fileBytesDone, listener.bytesDone);
}
