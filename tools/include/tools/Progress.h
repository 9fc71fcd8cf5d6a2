// What the publisher tells the user while it works: a line per phase and, on a
// terminal, a counter redrawn in place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

class Progress {
public:
    explicit Progress(std::FILE* out);

    void phase(const std::string& line);

    // Counter over a known amount of work; add() may be called from any thread,
    // draw() only from the thread that started the counter.
    void startCounter(int64_t files, int64_t bytes);
    void add(int64_t files, int64_t bytes);
    void draw(bool force = false);
    void endCounter();

private:
    std::FILE* out;
    bool terminal;
    int64_t totalFiles = 0;
    int64_t totalBytes = 0;
    std::atomic<int64_t> doneFiles{0};
    std::atomic<int64_t> doneBytes{0};
    std::chrono::steady_clock::time_point lastDraw;
    bool drawn = false;
};
