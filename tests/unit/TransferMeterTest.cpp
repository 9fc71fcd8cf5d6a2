// The progress texts the windows and the console show, driven by a clock the
// test moves by hand: no case waits for real time.
#include <gtest/gtest.h>

#include <chrono>

#include "appcore/TransferMeter.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t MiB = 1024 * 1024;

class FakeClock {
public:
    // The returned function holds a pointer to this object and reads at on each call, so a later
    // advance shows in the meter. The FakeClock must therefore outlive the meter and stay where it
    // is.
    TransferMeter::Clock clock()
    {
        return [this] { return at; };
    }
    void advance(std::chrono::milliseconds by) { at += by; }

private:
    std::chrono::steady_clock::time_point at{std::chrono::hours(1)};
};

// Feeds a meter as the listener would: blocks of one size, the clock moving
// between them.
struct MeteredRun {
    // Has to be declared before meter: members are initialised in this order, and meter's
    // initialiser calls time.clock().
    FakeClock time;
    TransferMeter meter{time.clock()};
    int32_t fileDone = 0;
    int32_t totalDone = 0;

    // The clock moves first, so after is the time these bytes took to arrive. setProgress gets
    // running counts, not the size of the block.
    void block(int32_t bytes, std::chrono::milliseconds after)
    {
        time.advance(after);
        fileDone += bytes;
        totalDone += bytes;
        meter.setProgress(fileDone, totalDone);
    }
    void file(const std::string& name, int32_t size)
    {
        // The file's count starts again, while totalDone runs on from file to file.
        fileDone = 0;
        meter.startFile(name, size);
    }
};

} // namespace

TEST(TransferMeter, PiecesAreWrittenInTheUnitThatSuitsTheLargerNumber)
{
    // The size picks the unit for both numbers: 1000 of 1024 is 0.98 KiB, shown as 1.0. The
    // int64_t casts come before the multiplication because 2048 MiB is 2^31, one more than int32_t
    // holds.
    struct Case {
        int64_t done, size;
        const char* text;
    } cases[] = {
        {0, 0, "0 of 0 B"},
        {512, 900, "512 of 900 B"},
        {1000, 1024, "1.0 of 1.0 KiB"},
        {512 * 1024, 2 * MiB, "0.5 of 2.0 MiB"},
        {int64_t(12.5 * MiB), 20 * MiB, "12.5 of 20.0 MiB"},
        {int64_t(MiB) * 1536, int64_t(MiB) * 2048, "1.5 of 2.0 GiB"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TransferMeter::bytesOf(c.done, c.size), c.text) << c.done << " of " << c.size;

    // An empty file counts as complete, although 0 of 0 has no ratio.
    EXPECT_EQ(TransferMeter::percent(0, 0), "100%");
    EXPECT_EQ(TransferMeter::percent(1, 3), "33%");
    EXPECT_EQ(TransferMeter::percent(199, 200), "99%") << "never rounded up to a finished file";
    EXPECT_EQ(TransferMeter::percent(200, 200), "100%");

    EXPECT_EQ(TransferMeter::rate(800), "800 B/s");
    EXPECT_EQ(TransferMeter::rate(256 * 1024), "256 KiB/s");
    EXPECT_EQ(TransferMeter::rate(2.1 * MiB), "2.1 MiB/s");

    EXPECT_EQ(TransferMeter::timeLeft(5), "5 s left");
    EXPECT_EQ(TransferMeter::timeLeft(125), "2 min 5 s left");
    // 10861 s is 3 h 1 min 1 s; once hours are shown the seconds are dropped.
    EXPECT_EQ(TransferMeter::timeLeft(3 * 3600 + 61), "3 h 1 min left");
}

TEST(TransferMeter, SteadyTransferGivesFilePercentBytesTotalRateAndTimeLeft)
{
    MeteredRun run;
    run.meter.setTotal(30 * MiB);
    EXPECT_EQ(run.meter.consoleLine(), "") << "nothing to say before the first file";
    EXPECT_EQ(run.meter.fileText(), "");

    run.file("data\\tables\\odds.dat", 20 * MiB);
    // 1 MiB every 500 ms: 2.0 MiB/s.
    for (int i = 0; i < 9; ++i)
        run.block(MiB, 500ms);

    const TransferMeter::Reading r = run.meter.read();
    ASSERT_TRUE(r.bytesPerSecond);
    EXPECT_NEAR(*r.bytesPerSecond, 2.0 * MiB, 1.0);
    ASSERT_TRUE(r.secondsLeft);
    EXPECT_EQ(*r.secondsLeft, 11) << "21 MiB to go at 2 MiB/s, rounded up";
    EXPECT_FALSE(r.waiting);

    // Nine blocks make 9 MiB: 45% of the file's 20 MiB, but 30% of the run's 30 MiB.
    EXPECT_EQ(run.meter.fileText(), "45%  9.0 of 20.0 MiB");
    EXPECT_EQ(run.meter.totalText(), "30%  2.0 MiB/s  11 s left");
    EXPECT_EQ(run.meter.consoleLine(100),
              "File data\\tables\\odds.dat: 45%, 9.0 of 20.0 MiB  Total: 30%, 2.0 MiB/s, 11 s left");
}

TEST(TransferMeter, RateFollowsTheLastSecondsNotTheWholeRun)
{
    MeteredRun run;
    run.meter.setTotal(100 * MiB);
    run.file("big", 100 * MiB);
    // Ten seconds at 4 MiB/s, then ten at 1 MiB/s: the rate says 1, not the average 2.5.
    for (int i = 0; i < 40; ++i)
        run.block(MiB, 250ms);
    for (int i = 0; i < 10; ++i)
        run.block(MiB, 1000ms);
    const TransferMeter::Reading r = run.meter.read();
    ASSERT_TRUE(r.bytesPerSecond);
    // The run's 50 MiB in 20 s average 2.5 MiB/s, so a tolerance of 0.25 fails a rate that still
    // takes in much of the fast stretch.
    EXPECT_NEAR(*r.bytesPerSecond / MiB, 1.0, 0.25);
}

TEST(TransferMeter, NoRateInTheFirstHalfSecondAndNoTimeLeftOnceDone)
{
    MeteredRun run;
    run.meter.setTotal(2048);
    run.file("a", 2048);
    run.block(1024, 100ms);
    EXPECT_FALSE(run.meter.read().bytesPerSecond);
    EXPECT_EQ(run.meter.totalText(), "50%");

    // Now 2048 bytes have come in the one second since the file started, hence 2 KiB/s.
    run.block(1024, 900ms);
    EXPECT_EQ(run.meter.totalText(), "100%  2 KiB/s") << "a rate, but no time left at the end";
    EXPECT_EQ(run.meter.fileText(), "100%  2.0 of 2.0 KiB");
}

TEST(TransferMeter, TwoSecondsWithoutAByteSayWaitingForTheServer)
{
    MeteredRun run;
    run.meter.setTotal(4 * MiB);
    run.file("data\\big.bin", 4 * MiB);
    run.block(MiB, 500ms);
    run.block(MiB, 500ms);

    // The last byte came at 1 s. After it, 1900 ms of silence is not yet waiting but 2000 ms is,
    // so the limit itself counts; the message then replaces both rate and time left.
    run.time.advance(1900ms);
    EXPECT_FALSE(run.meter.read().waiting) << "under two seconds is not a stall";
    run.time.advance(100ms);
    EXPECT_TRUE(run.meter.read().waiting);
    EXPECT_EQ(run.meter.totalText(), "50%  waiting for the server");
    EXPECT_EQ(run.meter.consoleLine(), "File data\\big.bin: 50%, 2.0 of 4.0 MiB  Total: 50%, waiting for the server");

    // The next byte ends it.
    run.block(1024, 0ms);
    EXPECT_FALSE(run.meter.read().waiting);
}

TEST(TransferMeter, WaitCountsFromTheStartOfEachFileAndNotAfterItsLastByte)
{
    MeteredRun run;
    run.meter.setTotal(2 * MiB);
    run.file("first", MiB);
    run.block(MiB, 500ms);
    // Checked and installed for three seconds: the server is not what we wait for.
    run.time.advance(3000ms);
    EXPECT_FALSE(run.meter.read().waiting);

    // Starting a file restarts the wait. At the first check 4.5 s have passed since the last byte
    // but 1.5 s since this start; 500 ms later the two seconds are full.
    run.file("second", MiB);
    run.time.advance(1500ms);
    EXPECT_FALSE(run.meter.read().waiting) << "the previous file's last byte does not count";
    run.time.advance(500ms);
    EXPECT_TRUE(run.meter.read().waiting);
}

TEST(TransferMeter, LongNamesGiveWayKeepingTheirEnd)
{
    MeteredRun run;
    run.meter.setTotal(1000);
    const std::string name = "data\\levels\\season-two\\the-very-long-folder-name\\level-with-a-long-name.dat";
    run.file(name, 1000);
    run.block(500, 100ms);
    // The figures keep their full text and the name gives up its front to "...". With 400 columns
    // the name fits whole, at index 5, right after "File ".
    const std::string line = run.meter.consoleLine(79);
    EXPECT_LE(line.size(), 79u) << line;
    EXPECT_EQ(line.rfind("File ...", 0), 0u) << line;
    EXPECT_NE(line.find("level-with-a-long-name.dat: 50%, 500 of 1000 B  Total: 50%"), std::string::npos) << line;
    EXPECT_EQ(run.meter.consoleLine(400).find(name), 5u) << "whole when there is room";
}
