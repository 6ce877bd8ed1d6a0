// The simulated device's screen: an 8-bit gray buffer that programs draw
// into and a second image, the display, that shows what the e-ink panel
// shows. Only update() copies the buffer to the display. Every drawing
// operation is clipped to the clip rectangle and to the buffer, so no
// argument, however large, negative or overflowing, reaches memory outside
// it. Internal to inkview.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "inkview.h"

namespace inkview {

// A half-open pixel box [x0, x1) x [y0, y1); empty when x0 >= x1 or y0 >= y1.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
    int width() const { return empty() ? 0 : x1 - x0; }
    int height() const { return empty() ? 0 : y1 - y0; }
};

// The box of a rectangle given as x, y, w, h, computed without overflow and
// cut to the limits (a box itself); a negative size makes it empty.
Box box_of(long long x, long long y, long long w, long long h, const Box &limits);
Box intersect(const Box &a, const Box &b);

class Screen {
public:
    Screen(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    Box bounds() const { return {0, 0, width_, height_}; }
    InkCanvas *canvas() { return &canvas_; }

    std::uint8_t *row(int y) { return buffer_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_); }
    const std::uint8_t *row(int y) const
    {
        return buffer_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }
    std::span<const std::uint8_t> buffer() const { return buffer_; }
    std::span<const std::uint8_t> display() const { return display_; }

    void set_clip(long long x, long long y, long long w, long long h);
    void reset_clip() { clip_ = bounds(); }
    const Box &clip() const { return clip_; }
    // The rectangle cut to the clip.
    Box clipped(long long x, long long y, long long w, long long h) const;

    // One pixel, dropped when outside the clip.
    void plot(long long x, long long y, std::uint8_t gray);

    void clear();
    void fill(long long x, long long y, long long w, long long h, std::uint8_t gray);
    void outline(long long x, long long y, long long w, long long h, std::uint8_t gray);
    void line(long long x1, long long y1, long long x2, long long y2, std::uint8_t gray);
    void invert(long long x, long long y, long long w, long long h);
    void dither(long long x, long long y, long long w, long long h, int levels, int method);

    // Copies the rectangle (cut to the screen, not the clip) to the display;
    // gives the box copied.
    Box update(long long x, long long y, long long w, long long h);

private:
    int width_;
    int height_;
    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> display_;
    Box clip_;
    InkCanvas canvas_{};
};

} // namespace inkview
