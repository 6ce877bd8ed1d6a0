// Drawing ibitmap records into the screen buffer, at their size or scaled.
// Internal to inkview.
#pragma once

#include "display/screen.h"

namespace inkview {

enum : int {
    mirror_left_right = 4,
    mirror_top_bottom = 8,
};

// Gray 0..255 of pixel (x, y) of a bitmap of depth 1, 2, 4 or 8; the caller
// keeps x and y inside the bitmap.
std::uint8_t bitmap_gray(const ibitmap &bitmap, int x, int y);

// True when the record describes pixels that we can read: a known depth and
// rows long enough for the width.
bool bitmap_readable(const ibitmap &bitmap);

// Draws the bitmap scaled to w x h at (x, y) by nearest pixel, mirrored by
// flags, inside the clip. Unreadable records draw nothing.
void draw_bitmap(Screen &screen, long long x, long long y, long long w, long long h, const ibitmap &bitmap, int flags);

} // namespace inkview
