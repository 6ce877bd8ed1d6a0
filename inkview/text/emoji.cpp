// Emoji: which characters and sequences are shown as pictures, and the
// colour face's bitmaps made into gray pictures at the font's size.
#include "text/emoji.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>

#include "helpers/gray.h"
#include "text/fonts.h"

namespace inkview {

// A colour bitmap (FreeType's BGRA, premultiplied) scaled by num / den,
// each pixel the mean of the pixels it covers, as opacity and gray: the
// page's gray formula of its colour, which over white is the colour over
// white.
void scale_picture(const FT_GlyphSlotRec &slot, int num, int den, Glyph &glyph)
{
    const FT_Bitmap &bitmap = slot.bitmap;
    glyph.advance = slot.advance.x * num / den;
    if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0 || num <= 0 || den <= 0)
        return;
    const auto in_width = static_cast<long>(bitmap.width), in_rows = static_cast<long>(bitmap.rows);
    glyph.width = static_cast<int>(std::max<long>(1, (in_width * num + den - 1) / den));
    glyph.rows = static_cast<int>(std::max<long>(1, (in_rows * num + den - 1) / den));
    glyph.left = static_cast<int>(std::lround(static_cast<double>(slot.bitmap_left) * num / den));
    glyph.top = static_cast<int>(std::lround(static_cast<double>(slot.bitmap_top) * num / den));
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows), 0);
    glyph.shade.assign(glyph.coverage.size(), 255);
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (long y = 0; y < glyph.rows; ++y) {
        const long y0 = y * den / num, y1 = std::max(y0 + 1, std::min(in_rows, (y + 1) * den / num));
        for (long x = 0; x < glyph.width; ++x) {
            const long x0 = x * den / num, x1 = std::max(x0 + 1, std::min(in_width, (x + 1) * den / num));
            std::uint64_t sum[4] = {0, 0, 0, 0};
            std::uint64_t count = 0;
            for (long v = y0; v < y1 && v < in_rows; ++v)
                for (long u = x0; u < x1 && u < in_width; ++u, ++count) {
                    const unsigned char *pixel = bitmap.buffer + v * pitch + u * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += pixel[c];
                }
            if (count == 0) continue;
            const auto mean = [&](int c) { return static_cast<std::uint32_t>((sum[c] + count / 2) / count); };
            const std::uint32_t alpha = mean(3);
            const std::size_t at =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(glyph.width) + static_cast<std::size_t>(x);
            glyph.coverage[at] = static_cast<std::uint8_t>(alpha);
            if (alpha == 0) continue;
            const std::uint32_t premultiplied = gray::gray_of(mean(2), mean(1), mean(0));
            glyph.shade[at] =
                static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (premultiplied * 255 + alpha / 2) / alpha));
        }
    }
}

bool shown_as_emoji(const std::uint32_t *characters, std::size_t count)
{
    const std::uint32_t *end = characters + count;
    if (std::find(characters, end, 0xFE0Eu) != end) return false; // the text presentation selector
    if (std::find(characters, end, 0xFE0Fu) != end) return true;
    if (characters[0] >= 0x1F1E6 && characters[0] <= 0x1F1FF) return true; // a regional indicator
    if (std::any_of(characters, end, [](std::uint32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; })) return true;
    return u_hasBinaryProperty(static_cast<UChar32>(characters[0]), UCHAR_EMOJI_PRESENTATION) != 0;
}

} // namespace inkview
