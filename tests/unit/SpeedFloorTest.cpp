// The floor rate: only waiting time counts, a window that met the floor opens
// the next, and a window that did not has stalled.
#include "platform/SpeedFloor.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::SpeedFloor;
using std::chrono::milliseconds;

// One step of a transfer's life, at a time after the start.
struct Step {
    enum Kind { wait, stopWaiting, receive, check } kind;
    int atMs;
    size_t bytes = 0;        // for receive
    bool stalled = false;    // what check must answer
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

TEST(SpeedFloorTest, StallsOnlyWhenAWholeWindowOfWaitingFellShort)
{
    // A window of 2 s at 1 KiB/s asks for 2048 bytes.
    const Case cases[] = {
        {"silence for the window", {{Step::wait, 0}, {Step::check, 1999}, {Step::check, 2000, 0, true}}},
        {"a trickle of a byte every 0.8 s",
         {{Step::wait, 0},
          {Step::receive, 800, 1},
          {Step::check, 800},
          {Step::receive, 1600, 1},
          {Step::check, 1600},
          {Step::check, 2000, 0, true}}},
        {"just the floor", {{Step::wait, 0}, {Step::receive, 1000, 2048}, {Step::check, 2000}}},
        {"one byte short of it", {{Step::wait, 0}, {Step::receive, 1000, 2047}, {Step::check, 2000, 0, true}}},
        {"a burst, then a trickle: the next window stalls",
         {{Step::wait, 0},
          {Step::receive, 100, 100000},
          {Step::check, 2000},
          {Step::receive, 3000, 10},
          {Step::check, 3999},
          {Step::check, 4000, 0, true}}},
        {"time the caller is busy does not count",
         {{Step::wait, 0},
          {Step::stopWaiting, 1000},
          {Step::check, 9000},
          {Step::wait, 9000},
          {Step::check, 9999},
          {Step::check, 10000, 0, true}}},
        {"a second wait call changes nothing",
         {{Step::wait, 0}, {Step::wait, 1500}, {Step::check, 2000, 0, true}}},
    };
    for (const Case& c : cases) {
        SpeedFloor floor(milliseconds(2000));
        const auto start = SpeedFloor::Clock::time_point{} + std::chrono::hours(1);
        for (const Step& step : c.steps) {
            const auto at = start + milliseconds(step.atMs);
            switch (step.kind) {
            case Step::wait:
                floor.beginWait(at);
                break;
            case Step::stopWaiting:
                floor.endWait(at);
                break;
            case Step::receive:
                floor.add(step.bytes);
                break;
            case Step::check:
                EXPECT_EQ(floor.stalled(at), step.stalled) << c.name << " at " << step.atMs << " ms";
                break;
            }
        }
    }
}

} // namespace
