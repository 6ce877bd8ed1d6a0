// The screen model and the drawing operations on it. Coordinates arrive as
// ints from programs; they are widened to 64 bits before any sum so that a
// rectangle at INT_MAX or a size of INT_MIN is cut, not wrapped.
#include "display/screen.h"

#include <algorithm>
#include <cstdlib>

namespace inkview {

namespace {

// i * d / n rounded half up, for 0 <= i, d <= n. Coordinates come from
// ints, so n is below 2^32 and i * d fits in 64 bits.
unsigned long long rounded_share(unsigned long long i, unsigned long long d, unsigned long long n)
{
    const unsigned long long product = i * d;
    return product / n + (2 * (product % n) >= n ? 1 : 0);
}

int clamp_to(long long value, int low, int high) { return static_cast<int>(std::clamp<long long>(value, low, high)); }

// 8 x 8 Bayer matrix: thresholds spread so that any 2^k x 2^k tile of a
// flat gray holds the right share of white pixels.
constexpr std::uint8_t bayer[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},    {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// Gray to one of `levels` evenly spaced levels. With an ordered dither the
// fraction between two levels is compared with the matrix cell, (b + 0.5)/64.
std::uint8_t quantise(int gray, int levels, int cell, bool ordered)
{
    const int steps = levels - 1;
    const int scaled = gray * steps; // 0 .. 255 * steps
    int level = scaled / 255;
    const int remainder = scaled % 255;
    if (ordered) {
        if (remainder * 128 >= (2 * cell + 1) * 255) ++level;
    } else if (remainder * 2 >= 255) {
        ++level;
    }
    level = std::min(level, steps);
    return static_cast<std::uint8_t>(level * 255 / steps);
}

} // namespace

Box intersect(const Box &a, const Box &b)
{
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

Box box_of(long long x, long long y, long long w, long long h, const Box &limits)
{
    if (w <= 0 || h <= 0) return {};
    Box box{clamp_to(x, limits.x0, limits.x1), clamp_to(y, limits.y0, limits.y1), clamp_to(x + w, limits.x0, limits.x1),
            clamp_to(y + h, limits.y0, limits.y1)};
    return box.empty() ? Box{} : box;
}

Screen::Screen(int width, int height)
    : width_(width), height_(height), buffer_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF),
      display_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF), clip_(bounds())
{
    canvas_.width = width;
    canvas_.height = height;
    canvas_.scanline = width;
    canvas_.depth = 8;
    canvas_.addr = buffer_.data();
}

void Screen::set_clip(long long x, long long y, long long w, long long h) { clip_ = box_of(x, y, w, h, bounds()); }

Box Screen::clipped(long long x, long long y, long long w, long long h) const { return box_of(x, y, w, h, clip_); }

void Screen::plot(long long x, long long y, std::uint8_t gray)
{
    if (x < clip_.x0 || x >= clip_.x1 || y < clip_.y0 || y >= clip_.y1) return;
    row(static_cast<int>(y))[x] = gray;
}

void Screen::clear() { std::fill(buffer_.begin(), buffer_.end(), 0xFF); }

void Screen::fill(long long x, long long y, long long w, long long h, std::uint8_t gray)
{
    const Box box = clipped(x, y, w, h);
    for (int r = box.y0; r < box.y1; ++r) std::fill(row(r) + box.x0, row(r) + box.x1, gray);
}

void Screen::outline(long long x, long long y, long long w, long long h, std::uint8_t gray)
{
    if (w <= 0 || h <= 0) return;
    fill(x, y, w, 1, gray);
    fill(x, y + h - 1, w, 1, gray);
    fill(x, y, 1, h, gray);
    fill(x + w - 1, y, 1, h, gray);
}

// A line from (x1, y1) to (x2, y2), both ends included. The pixel of step i
// along the major axis lies at the minor offset round(i * dminor / n), which
// is what Bresenham's error walk gives; computing it directly lets the walk
// start and stop at the clip instead of crossing billions of off-screen steps.
void Screen::line(long long x1, long long y1, long long x2, long long y2, std::uint8_t gray)
{
    if (clip_.empty()) return;
    const long long dx = x2 - x1, dy = y2 - y1;
    const bool x_major = std::llabs(dx) >= std::llabs(dy);
    const long long n = x_major ? std::llabs(dx) : std::llabs(dy);
    const long long major0 = x_major ? x1 : y1;
    const long long dmajor = x_major ? dx : dy;
    const long long minor0 = x_major ? y1 : x1;
    const long long dminor = x_major ? dy : dx;
    const long long low = x_major ? clip_.x0 : clip_.y0;
    const long long high = (x_major ? clip_.x1 : clip_.y1) - 1;
    const long long step = dmajor >= 0 ? 1 : -1;
    // Steps whose major coordinate major0 + step * i lies in [low, high].
    long long first = step > 0 ? low - major0 : major0 - high;
    long long last = step > 0 ? high - major0 : major0 - low;
    first = std::max(first, 0LL);
    last = std::min(last, n);
    for (long long i = first; i <= last; ++i) {
        long long offset = 0;
        if (n > 0) {
            offset = static_cast<long long>(rounded_share(static_cast<unsigned long long>(i),
                                                          static_cast<unsigned long long>(std::llabs(dminor)),
                                                          static_cast<unsigned long long>(n)));
            if (dminor < 0) offset = -offset;
        }
        const long long major = major0 + step * i, minor = minor0 + offset;
        if (x_major)
            plot(major, minor, gray);
        else
            plot(minor, major, gray);
    }
}

void Screen::invert(long long x, long long y, long long w, long long h)
{
    const Box box = clipped(x, y, w, h);
    for (int r = box.y0; r < box.y1; ++r)
        for (int c = box.x0; c < box.x1; ++c) row(r)[c] = static_cast<std::uint8_t>(255 - row(r)[c]);
}

// Reduces the area to `levels` grays (2: black and white). Method 2 is an
// ordered dither on the screen's own pixel grid, so that adjacent areas dither
// seamlessly; every other method is a plain threshold at mid-gray.
void Screen::dither(long long x, long long y, long long w, long long h, int levels, int method)
{
    if (levels < 2 || levels > 256) return;
    const bool ordered = method == 2;
    const Box box = clipped(x, y, w, h);
    for (int r = box.y0; r < box.y1; ++r)
        for (int c = box.x0; c < box.x1; ++c) row(r)[c] = quantise(row(r)[c], levels, bayer[r & 7][c & 7], ordered);
}

Box Screen::update(long long x, long long y, long long w, long long h)
{
    const Box box = box_of(x, y, w, h, bounds());
    for (int r = box.y0; r < box.y1; ++r) {
        const auto offset = static_cast<std::ptrdiff_t>(r) * width_;
        std::copy(buffer_.begin() + offset + box.x0, buffer_.begin() + offset + box.x1,
                  display_.begin() + offset + box.x0);
    }
    return box;
}

} // namespace inkview
