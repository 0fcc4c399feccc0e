// SPDX-License-Identifier: GPL-3.0-or-later
// What a picture of an arch shows, judged from its colours alone: lit crowns are light
// and nearly grey, gums pink. For the checks of the road's screenshots and of the
// rendered pictures; pixels come through a function (x, y) -> {r, g, b}, so that a
// QImage and an RGBA buffer serve alike.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace rivela::testing {

struct PictureRect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0; // columns x0 .. x1 - 1, rows y0 .. y1 - 1, from the top
};

inline bool IsToothColour(const std::array<int, 3>& c)
{
    const auto [lo, hi] = std::minmax({c[0], c[1], c[2]});
    return lo > 150 && hi - lo < 30;
}

inline bool IsGumColour(const std::array<int, 3>& c) { return c[0] > 120 && c[0] > c[1] + 35 && c[0] > c[2] + 35; }

// Crown pixels within 40 rows above the topmost gum pixel of their column or below the
// bottommost, per gum pixel: near 0 when the gums wrap the crowns, well above it when
// bare roots stick out of a band.
template <class Pixel> double BareToothBesideGum(const PictureRect& r, Pixel pixel)
{
    long bare = 0, gum = 0;
    for (int x = r.x0; x < r.x1; ++x) {
        int top = -1, bottom = -1;
        for (int y = r.y0; y < r.y1; ++y)
            if (IsGumColour(pixel(x, y))) {
                top = top < 0 ? y : top;
                bottom = y;
                ++gum;
            }
        if (top < 0)
            continue;
        for (int y = std::max(r.y0, top - 40); y < top; ++y)
            bare += IsToothColour(pixel(x, y));
        for (int y = bottom + 1; y < std::min(r.y1, bottom + 41); ++y)
            bare += IsToothColour(pixel(x, y));
    }
    return gum > 0 ? double(bare) / double(gum) : 0.0;
}

// The share of the crown pixels whose mirror image across the best vertical line is a
// crown pixel too: an arch seen square on mirrors onto itself but for its own asymmetry.
// Every second pixel both ways is enough, and keeps it quick on a whole window.
template <class Pixel> double ToothMirrorScore(const PictureRect& r, Pixel pixel)
{
    const int w = (r.x1 - r.x0 + 1) / 2, h = (r.y1 - r.y0 + 1) / 2;
    std::vector<char> mask(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<std::array<int, 2>> teeth;
    int lo = w, hi = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (IsToothColour(pixel(r.x0 + 2 * x, r.y0 + 2 * y))) {
                mask[static_cast<std::size_t>(y) * w + x] = 1;
                teeth.push_back({x, y});
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    std::size_t best = 0;
    for (int twice = 2 * lo; twice <= 2 * hi; ++twice) { // x mirrors to twice - x
        std::size_t both = 0;
        for (const auto& [x, y] : teeth) {
            const int m = twice - x;
            both += m >= 0 && m < w && mask[static_cast<std::size_t>(y) * w + m];
        }
        best = std::max(best, both);
    }
    return teeth.empty() ? 0.0 : double(best) / double(teeth.size());
}

// The slope, in degrees, of the line fitted to the lowest crown pixel of every column:
// an upper arch seen from the front with its occlusal plane level gives about 0.
template <class Pixel> double ToothEdgeTiltDegrees(const PictureRect& r, Pixel pixel)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int x = r.x0; x < r.x1; ++x) {
        int lowest = -1;
        for (int y = r.y0; y < r.y1; ++y)
            if (IsToothColour(pixel(x, y)))
                lowest = y;
        if (lowest < 0)
            continue;
        n += 1;
        sx += x;
        sy += lowest;
        sxx += double(x) * x;
        sxy += double(x) * lowest;
    }
    const double d = n * sxx - sx * sx;
    return n > 1 && d > 0 ? std::atan((n * sxy - sx * sy) / d) * 180.0 / 3.14159265358979323846 : 0.0;
}

} // namespace rivela::testing
