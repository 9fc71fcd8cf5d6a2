// What a progress bar holds, kept as a Windows progress bar keeps it: a fresh
// bar runs 0 .. 100, and its position always stays inside its range.
#pragma once

#include <algorithm>
#include <cstdint>

namespace platform::ui {

struct ProgressBarState {
    int32_t lower = 0;
    int32_t upper = 100;
    int32_t position = 0;

    void setRange(int32_t newLower, int32_t newUpper)
    {
        lower = newLower;
        upper = newUpper;
        setPosition(position);
    }

    void setPosition(int32_t newPosition)
    {
        position = std::clamp(newPosition, lower, std::max(lower, upper));
    }

    // The part that is filled: 0 for an empty or reversed range.
    double fraction() const
    {
        if (upper <= lower)
            return 0.0;
        const double span = static_cast<double>(upper) - static_cast<double>(lower);
        const double done = static_cast<double>(position) - static_cast<double>(lower);
        if (done <= 0)
            return 0.0;
        return done >= span ? 1.0 : done / span;
    }
};

} // namespace platform::ui
