// What the windows say about a run's transfer besides their bars: the current
// file with its percent and bytes, the whole run's percent, the rate, the time
// left, and "waiting for the server" once no byte has come for two seconds.
// The engine's worker feeds it; the window's thread reads it at each repaint
// (and the console about twice a second, so a stall shows without a byte).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

class TransferMeter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Tests give a clock of their own; the default is the steady clock.
    explicit TransferMeter(Clock clock = {});

    void setTotal(int32_t totalBytes);
    void startFile(const std::string& name, int32_t size);
    // The counters as the listener holds them after a block.
    void setProgress(int32_t fileBytesDone, int32_t bytesDone);

    struct Reading {
        bool fileStarted = false;
        std::string fileName;
        int64_t fileDone = 0;
        int64_t fileSize = 0;
        int64_t totalDone = 0;
        int64_t totalSize = 0;
        std::optional<double> bytesPerSecond; // once there is enough to tell
        std::optional<int64_t> secondsLeft;
        bool waiting = false; // a file is under way and nothing came for two seconds
    };
    Reading read() const;

    // "45%  9.0 of 20.0 MiB": the current file's bar.
    std::string fileText() const;
    // "30%  2.1 MiB/s  5 s left" or "30%  waiting for the server": the run's bar.
    std::string totalText() const;
    // One labelled line for a terminal, at most width characters; empty before the first file.
    std::string consoleLine(size_t width = 79) const;

    // The pieces, for the texts above and their tests.
    static std::string percent(int64_t done, int64_t size);
    static std::string bytesOf(int64_t done, int64_t size); // "12.5 of 20.0 MiB"
    static std::string rate(double bytesPerSecond);         // "2.1 MiB/s"
    static std::string timeLeft(int64_t seconds);           // "5 s left", "2 min 5 s left"

    static constexpr std::chrono::seconds stallAfter{2};
    static constexpr std::chrono::seconds rateWindow{5};

private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        int64_t totalDone;
    };
    std::chrono::steady_clock::time_point now() const;
    Reading readLocked(std::chrono::steady_clock::time_point at) const; // mutex held
    static std::string tail(const Reading& r);

    Clock clock;
    mutable std::mutex mutex;
    Reading state;
    std::chrono::steady_clock::time_point lastByte{};
    std::deque<Sample> samples;
};
