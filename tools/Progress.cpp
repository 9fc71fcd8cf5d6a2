/*
 * Prints lines of progress and, on a terminal only, a counter that is redrawn in place.
 * startCounter() sets the totals and must come before the add() and draw() calls of a count, and
 * endCounter() closes it.
 */
#include "tools/Progress.h"

#include "platform/Terminal.h"
#include "tools/SizeText.h"

Progress::Progress(std::FILE* out) : out(out), terminal(platform::isTerminal(out)) {}

void Progress::phase(const std::string& line)
{
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
}

void Progress::startCounter(int64_t files, int64_t bytes)
{
    totalFiles = files;
    totalBytes = bytes;
    doneFiles = 0;
    doneBytes = 0;
    drawn = false;
    lastDraw = {};
}

void Progress::add(int64_t files, int64_t bytes)
{
    doneFiles += files;
    doneBytes += bytes;
}

void Progress::draw(bool force)
{
    if (!terminal)
        return;
    auto now = std::chrono::steady_clock::now();
    // At most one drawing per tenth of a second, unless it is forced or the first of a count.
    if (!force && drawn && now - lastDraw < std::chrono::milliseconds(100))
        return;
    lastDraw = now;
    drawn = true;
    // Padded, so that a shorter text after a longer one leaves nothing behind.
    std::fprintf(out, "\r  %lld/%lld files, %s/%s   ", static_cast<long long>(doneFiles.load()),
                 static_cast<long long>(totalFiles), SizeText::of(doneBytes.load()).c_str(),
                 SizeText::of(totalBytes).c_str());
    std::fflush(out);
}

void Progress::endCounter()
{
    if (!terminal || !drawn)
        return;
    // Forced, so that the last line shows the final figures even right after another drawing.
    draw(true);
    std::fprintf(out, "\n");
    std::fflush(out);
}
