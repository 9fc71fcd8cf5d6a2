/*
 * Draws the icon from geometry: sample gives the colour at one point, render averages a grid of
 * such points into each RGBA pixel, and projectIcon keeps the finished sizes for the rest of the
 * process.
 */
#include "platform/ProjectIcon.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {
namespace {

// The picture in unit coordinates (0 .. 1, y down): a blue rounded tile with a
// gold arrow coming down into a white tray, i.e. "an update arrives".
struct Colour {
    double r, g, b, a;
};

bool insideRoundedTile(double x, double y)
{
    constexpr double lo = 0.03, hi = 0.97, radius = 0.2;
    if (x < lo || x > hi || y < lo || y > hi)
        return false;
    // The nearest point of the inner square is the centre to measure from, so only corners get
    // rounded. At (0.05, 0.05) it is (0.23, 0.23): 0.0648 exceeds 0.04, so the point is outside.
    const double cx = std::clamp(x, lo + radius, hi - radius);
    const double cy = std::clamp(y, lo + radius, hi - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool insideRect(double x, double y, double x0, double y0, double x1, double y1)
{
    return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

bool insideArrowHead(double x, double y)
{
    // Triangle (0.24, 0.42), (0.76, 0.42), (0.5, 0.68).
    if (y < 0.42 || y > 0.68)
        return false;
    // Shrinks evenly from 0.26 at the top edge to 0 at the tip; at y = 0.55 it is 0.13.
    const double halfWidth = 0.26 * (0.68 - y) / 0.26;
    return std::fabs(x - 0.5) <= halfWidth;
}

Colour sample(double x, double y)
{
    if (!insideRoundedTile(x, y))
        return {0, 0, 0, 0};
    if (insideRect(x, y, 0.41, 0.14, 0.59, 0.44) || insideArrowHead(x, y))
        return {250, 196, 40, 255};
    // A floor and two side walls, overlapping at the lower corners.
    const bool tray = insideRect(x, y, 0.18, 0.74, 0.82, 0.83) || insideRect(x, y, 0.18, 0.56, 0.27, 0.83) ||
                      insideRect(x, y, 0.73, 0.56, 0.82, 0.83);
    if (tray)
        return {255, 255, 255, 255};
    const double t = y;
    // The tile darkens downwards, from (44, 120, 212) towards (20, 60, 140).
    return {44 - 24 * t, 120 - 60 * t, 212 - 72 * t, 255};
}

IconImage render(int size)
{
    constexpr int grid = 4; // samples per pixel edge, for smooth edges
    IconImage image{size, std::vector<unsigned char>(static_cast<size_t>(size) * size * 4)};
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            double r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < grid; ++sy) {
                for (int sx = 0; sx < grid; ++sx) {
                    // The 0.5 puts each sample in the middle of its sub-cell, so the picture stays
                    // centred at every size.
                    const Colour c = sample((px + (sx + 0.5) / grid) / size, (py + (sy + 0.5) / grid) / size);
                    r += c.r * c.a;
                    g += c.g * c.a;
                    b += c.b * c.a;
                    a += c.a;
                }
            }
            unsigned char* out = &image.rgba[(static_cast<size_t>(py) * size + px) * 4];
            // Colours are averaged weighted by coverage so edges do not darken.
            out[0] = static_cast<unsigned char>(a > 0 ? std::lround(r / a) : 0);
            out[1] = static_cast<unsigned char>(a > 0 ? std::lround(g / a) : 0);
            out[2] = static_cast<unsigned char>(a > 0 ? std::lround(b / a) : 0);
            // Alpha is the covered share of the pixel: 8 of 16 samples give 2040 / 16 = 127.5,
            // rounded to 128.
            out[3] = static_cast<unsigned char>(std::lround(a / (grid * grid)));
        }
    }
    return image;
}

} // namespace

const IconResource& projectIcon()
{
    // Rendered on the first call only; later callers share the same object.
    static const IconResource icon{102, {render(48), render(32), render(16)}};
    return icon;
}

} // namespace platform::ui
