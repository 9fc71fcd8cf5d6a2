/*
 * Turns a transfer's byte counters into a rate, a time left, a stall flag and ready-made texts.
 * setTotal, startFile and setProgress change the state under the mutex; read copies it under the
 * same mutex and derives the other figures from that copy. The text methods format such a snapshot
 * after the lock is gone, so their numbers belong together and formatting does not hold up the
 * worker. The rate rests on timed samples of the run's total, the stall flag on when the counters
 * last changed.
 */
#include "appcore/TransferMeter.h"

#include <cmath>
#include <cstdio>

namespace {

using SteadyClock = std::chrono::steady_clock;

std::string printed(const char* format, double value)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

TransferMeter::TransferMeter(Clock clock) : clock(std::move(clock)) {}

SteadyClock::time_point TransferMeter::now() const
{
    // Calling an empty std::function would throw, so an unset clock falls back to the steady one.
    return clock ? clock() : SteadyClock::now();
}

void TransferMeter::setTotal(int32_t totalBytes)
{
    const auto at = now();
    std::lock_guard<std::mutex> lock(mutex);
    state.totalSize = totalBytes;
    // Starts the rate afresh from the present total, so bytes counted earlier do not enter it.
    samples.clear();
    samples.push_back(Sample{at, state.totalDone});
    lastByte = at;
}

void TransferMeter::startFile(const std::string& name, int32_t size)
{
    const auto at = now();
    std::lock_guard<std::mutex> lock(mutex);
    state.fileStarted = true;
    state.fileName = name;
    state.fileSize = size;
    state.fileDone = 0;
    // Time spent before the file's first byte counts towards the stall, not
    // the time since the previous file's last byte (which may have been
    // inflated or checked since).
    lastByte = at;
    // Gives the rate a starting point when no total was set before the first file.
    if (samples.empty())
        samples.push_back(Sample{at, state.totalDone});
}

void TransferMeter::setProgress(int32_t fileBytesDone, int32_t bytesDone)
{
    const auto at = now();
    std::lock_guard<std::mutex> lock(mutex);
    // A call that repeats both counters brought no byte and must not end a stall.
    if (bytesDone != state.totalDone || fileBytesDone != state.fileDone)
        lastByte = at;
    state.fileDone = fileBytesDone;
    state.totalDone = bytesDone;
    // A sample every tenth of a second is plenty for a rate over seconds, and
    // keeps the queue short at any speed.
    if (samples.empty() || at - samples.back().at >= std::chrono::milliseconds(100))
        samples.push_back(Sample{at, state.totalDone});
    // Keeps one sample at or beyond the window's edge as the baseline. With samples at 0, 4 and 6
    // s and the time at 10 s, the edge is 5 s: the one at 0 goes, the one at 4 stays.
    while (samples.size() > 1 && samples[1].at <= at - rateWindow)
        samples.pop_front();
}

TransferMeter::Reading TransferMeter::read() const
{
    // The clock is read before the lock, so a writer may slip in with a later time; the negative
    // difference then counts as neither a stall nor enough time for a rate.
    const auto at = now();
    std::lock_guard<std::mutex> lock(mutex);
    return readLocked(at);
}

TransferMeter::Reading TransferMeter::readLocked(SteadyClock::time_point at) const
{
    Reading r = state;
    r.waiting = r.fileStarted && r.fileDone < r.fileSize && at - lastByte >= stallAfter;
    if (!samples.empty()) {
        // Samples are not dropped here, so while no byte comes the span grows and the rate sinks.
        const Sample& oldest = samples.front();
        const double seconds = std::chrono::duration<double>(at - oldest.at).count();
        // Under half a second the figure jumps about too much to be of use.
        if (seconds >= 0.5) {
            const double rate = static_cast<double>(r.totalDone - oldest.totalDone) / seconds;
            r.bytesPerSecond = std::max(0.0, rate);
            // A rate of zero gives no time left, which also avoids dividing by it. Part seconds
            // round up: 1000 bytes at 300 a second make 4 s.
            if (rate > 0 && r.totalSize >= r.totalDone)
                r.secondsLeft = static_cast<int64_t>(std::ceil(static_cast<double>(r.totalSize - r.totalDone) / rate));
        }
    }
    return r;
}

std::string TransferMeter::percent(int64_t done, int64_t size)
{
    // An empty file counts as complete, and the division below never sees a zero size.
    if (size <= 0)
        return done >= size ? "100%" : "0%";
    // Rounds down, so 999 of 1000 is 99% and 100% appears only once everything has come.
    const int64_t whole = std::min<int64_t>(100, std::max<int64_t>(0, done) * 100 / size);
    return std::to_string(whole) + "%";
}

std::string TransferMeter::bytesOf(int64_t done, int64_t size)
{
    // One unit for both numbers, the one that suits the larger.
    const int64_t larger = std::max(done, size);
    if (larger < 1024)
        return std::to_string(done) + " of " + std::to_string(size) + " B";
    const char* unit = "KiB";
    double scale = 1024.0;
    if (larger >= 1024LL * 1024 * 1024) {
        unit = "GiB";
        scale = 1024.0 * 1024 * 1024;
    } else if (larger >= 1024LL * 1024) {
        unit = "MiB";
        scale = 1024.0 * 1024;
    }
    return printed("%.1f", static_cast<double>(done) / scale) + " of " +
           printed("%.1f", static_cast<double>(size) / scale) + " " + unit;
}

std::string TransferMeter::rate(double bytesPerSecond)
{
    if (bytesPerSecond < 1024)
        return printed("%.0f", bytesPerSecond) + " B/s";
    if (bytesPerSecond < 1024.0 * 1024)
        return printed("%.0f", bytesPerSecond / 1024) + " KiB/s";
    return printed("%.1f", bytesPerSecond / (1024.0 * 1024)) + " MiB/s";
}

std::string TransferMeter::timeLeft(int64_t seconds)
{
    if (seconds < 60)
        return std::to_string(seconds) + " s left";
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min " + std::to_string(seconds % 60) + " s left";
    // Left-over seconds are dropped from an hour on: 3725 s gives "1 h 2 min left".
    return std::to_string(seconds / 3600) + " h " + std::to_string(seconds % 3600 / 60) + " min left";
}

std::string TransferMeter::tail(const Reading& r)
{
    // A stall replaces both the rate and the time left, which would be stale figures by then.
    if (r.waiting)
        return ", waiting for the server";
    std::string text;
    if (r.bytesPerSecond)
        text += ", " + rate(*r.bytesPerSecond);
    if (r.secondsLeft && r.totalDone < r.totalSize)
        text += ", " + timeLeft(*r.secondsLeft);
    return text;
}

std::string TransferMeter::fileText() const
{
    const Reading r = read();
    if (!r.fileStarted)
        return {};
    return percent(r.fileDone, r.fileSize) + "  " + bytesOf(r.fileDone, r.fileSize);
}

std::string TransferMeter::totalText() const
{
    const Reading r = read();
    if (!r.fileStarted)
        return {};
    std::string text = percent(r.totalDone, r.totalSize) + tail(r);
    // In a bar the separators are blanks; commas would only crowd it.
    for (size_t at = text.find(", "); at != std::string::npos; at = text.find(", ", at))
        text.replace(at, 2, "  ");
    return text;
}

std::string TransferMeter::consoleLine(size_t width) const
{
    const Reading r = read();
    if (!r.fileStarted)
        return {};
    const std::string rest = ": " + percent(r.fileDone, r.fileSize) + ", " + bytesOf(r.fileDone, r.fileSize) +
                             "  Total: " + percent(r.totalDone, r.totalSize) + tail(r);
    const std::string label = "File ";
    // The name gives way first, keeping its end, where the file's own name stands.
    constexpr size_t shortestName = 12;
    // Compared as a sum because the unsigned subtraction would wrap round when the rest is wider
    // than the line. With width 79 and a rest of 50, room is 24, and a longer name becomes "..."
    // plus its last 21 characters.
    const size_t room = width > label.size() + rest.size() + shortestName ? width - label.size() - rest.size()
                                                                            : shortestName;
    std::string name = r.fileName;
    if (name.size() > room)
        name = "..." + name.substr(name.size() - (room - 3));
    return label + name + rest;
}
