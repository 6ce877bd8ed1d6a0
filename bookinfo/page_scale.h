// The page's one scale. Every length of the page, of its event handling
// and of the open-with menu is written for a 600 x 800 screen; on the
// screen the page is given, each is drawn s times as long, rounded to the
// nearest pixel, with s = min(W / 600, H / 800) and never below 1. The
// smaller ratio keeps the page inside a screen of another shape (a
// landscape one), where it stays centred as the widths derived from W
// place it. At 600 x 800, and on any smaller screen, s is 1 and every
// length is the one written.
#pragma once

#include <algorithm>
#include <cmath>

namespace page {

inline constexpr int design_width = 600;
inline constexpr int design_height = 800;

// The scale of a width x height screen.
inline double scale_for(int width, int height)
{
    const double across = double(width) / design_width;
    const double down = double(height) / design_height;
    return std::max(1.0, std::min(across, down));
}

// A length written for 600 x 800, at scale s: round(length * s).
inline int scaled(int length, double s) { return static_cast<int>(std::lround(length * s)); }

// The scale of the page's screen (1 before the page is composed).
double scale();

// A length written for 600 x 800, on the page's screen.
int px(int length);

} // namespace page
