// Bitmap drawing. Depth 8 holds a gray byte a pixel; depth 2 packs four
// pixels a byte with the leftmost pixel in the high bits, so the byte 0x1B
// (00 01 10 11) is black, dark gray, light gray, white. Depths 1 and 4 pack
// the same way. Scaling picks, for every destination pixel inside the clip,
// the source pixel under its centre.
#include "display/bitmaps.h"

namespace inkview {

std::uint8_t bitmap_gray(const ibitmap &bitmap, int x, int y)
{
    const std::uint8_t *row = ibitmap_const_pixels(&bitmap) + static_cast<std::size_t>(y) * bitmap.scanline;
    switch (bitmap.depth) {
    case 8: return row[x];
    case 4: return static_cast<std::uint8_t>(((row[x / 2] >> (4 - 4 * (x % 2))) & 0x0F) * 17);
    case 2: return static_cast<std::uint8_t>(((row[x / 4] >> (6 - 2 * (x % 4))) & 0x03) * 85);
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    default: return 255;
    }
}

bool bitmap_readable(const ibitmap &bitmap)
{
    const int depth = bitmap.depth;
    if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
    const long long row_bytes = (static_cast<long long>(bitmap.width) * depth + 7) / 8;
    return bitmap.scanline >= row_bytes;
}

namespace {

// One destination row of a bitmap drawn at its own width: the source
// row's pixels in order (or in reverse, mirrored), unpacked a depth at a
// time rather than pixel by pixel.
void copy_row(std::uint8_t *out, const ibitmap &bitmap, int sy, int from, int to, long long first, bool mirrored)
{
    const std::uint8_t *row = ibitmap_const_pixels(&bitmap) + static_cast<std::size_t>(sy) * bitmap.scanline;
    const long long step = mirrored ? -1 : 1;
    long long sx = first;
    switch (bitmap.depth) {
    case 8:
        for (int column = from; column < to; ++column, sx += step) out[column] = row[sx];
        break;
    case 2: {
        // The source byte and the shift of the pixel in it, stepped along.
        const std::uint8_t *byte = row + sx / 4;
        int shift = 6 - 2 * static_cast<int>(sx % 4);
        for (int column = from; column < to; ++column) {
            out[column] = static_cast<std::uint8_t>(((*byte >> shift) & 0x03) * 85);
            if (!mirrored) {
                shift -= 2;
                if (shift < 0) {
                    shift = 6;
                    ++byte;
                }
            } else if (column + 1 < to) {
                shift += 2;
                if (shift > 6) {
                    shift = 0;
                    --byte;
                }
            }
        }
        break;
    }
    default:
        for (int column = from; column < to; ++column, sx += step)
            out[column] = bitmap_gray(bitmap, static_cast<int>(sx), sy);
        break;
    }
}

} // namespace

void draw_bitmap(Screen &screen, long long x, long long y, long long w, long long h, const ibitmap &bitmap, int flags)
{
    if (!bitmap_readable(bitmap) || bitmap.width == 0 || bitmap.height == 0) return;
    const Box box = screen.clipped(x, y, w, h);
    const long long source_w = bitmap.width, source_h = bitmap.height;
    const bool mirrored = (flags & mirror_left_right) != 0;
    for (int row = box.y0; row < box.y1; ++row) {
        long long sy = ((row - y) * 2 + 1) * source_h / (2 * h);
        if (flags & mirror_top_bottom) sy = source_h - 1 - sy;
        std::uint8_t *out = screen.row(row);
        if (w == source_w) {
            // At its own width a destination pixel's centre lies on the
            // source pixel of the same offset.
            const long long first = mirrored ? source_w - 1 - (box.x0 - x) : box.x0 - x;
            copy_row(out, bitmap, static_cast<int>(sy), box.x0, box.x1, first, mirrored);
            continue;
        }
        for (int column = box.x0; column < box.x1; ++column) {
            long long sx = ((column - x) * 2 + 1) * source_w / (2 * w);
            if (mirrored) sx = source_w - 1 - sx;
            out[column] = bitmap_gray(bitmap, static_cast<int>(sx), static_cast<int>(sy));
        }
    }
}

} // namespace inkview
