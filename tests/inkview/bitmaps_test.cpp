// Bitmap drawing: depth 8 and packed depth 2 (and 1, 4), scaling, the two
// mirror flags, the clip, and records that cannot be read.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "display/bitmaps.h"

using inkview::Screen;

namespace {

// A bitmap record with its pixel rows, in one block as the device has it.
std::vector<std::uint8_t> bitmap_bytes(int width, int height, int depth, int scanline,
                                       const std::vector<std::uint8_t> &rows)
{
    // The pixel rows begin right after the header, at sizeof(ibitmap), so one block holds the
    // whole record.
    std::vector<std::uint8_t> bytes(sizeof(ibitmap) + rows.size());
    // The casts are needed because braces refuse narrowing from int; a value outside 0 to 65535
    // would wrap.
    const ibitmap header{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                         static_cast<std::uint16_t>(depth), static_cast<std::uint16_t>(scanline)};
    std::memcpy(bytes.data(), &header, sizeof header);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes. The "empty" record below takes this path.
    if (!rows.empty()) std::memcpy(bytes.data() + sizeof header, rows.data(), rows.size());
    return bytes;
}

// This is a view into the vector, not a copy, so the vector must outlive the reference and must
// not be resized while it is in use.
const ibitmap &as_bitmap(const std::vector<std::uint8_t> &bytes)
{
    return *reinterpret_cast<const ibitmap *>(bytes.data());
}

// Copies the row, so later drawing does not change it, and widens the pixels to int so that a
// failed comparison prints numbers.
std::vector<int> row_of(const Screen &screen, int y)
{
    return std::vector<int>(screen.row(y), screen.row(y) + screen.width());
}

// Depth 2, 4 x 2: row 0 = 0x1B (black, 85, 170, white), row 1 = 0xC0
// (white, black, black, black).
const std::vector<std::uint8_t> two_bit = bitmap_bytes(4, 2, 2, 1, {0x1B, 0xC0});

// In flags, 4 mirrors left to right and 8 top to bottom; 12 is both. The expected rows cover the
// whole 6 x 2 screen, so a stray pixel outside the target fails too. Pixels nothing was drawn on
// are 255.
struct BitmapCase {
    const char *name;
    int x, y, w, h, flags;
    std::vector<int> row0, row1; // the screen's first two rows, 6 pixels wide
};

class StretchRows : public testing::TestWithParam<BitmapCase> {};

TEST_P(StretchRows, DrawsTheExpectedPixels)
{
    const BitmapCase &row = GetParam();
    Screen screen(6, 2);
    inkview::draw_bitmap(screen, row.x, row.y, row.w, row.h, as_bitmap(two_bit), row.flags);
    EXPECT_EQ(row_of(screen, 0), row.row0);
    EXPECT_EQ(row_of(screen, 1), row.row1);
}

// A target pixel takes the source pixel under its centre. Shrinking 4 columns to 2 puts the
// centres at 0.5 * 2 = 1 and 1.5 * 2 = 3, so row 0 shows 85 and 255. One row high gives 0.5 * 2 =
// 1, the second source row.
const BitmapCase stretch_cases[] = {
    {"depth2_unpacked_leftmost_high_bits", 0, 0, 4, 2, 0, {0, 85, 170, 255, 255, 255}, {255, 0, 0, 0, 255, 255}},
    {"placed_at_x", 2, 0, 4, 2, 0, {255, 255, 0, 85, 170, 255}, {255, 255, 255, 0, 0, 0}},
    {"mirror_left_right", 0, 0, 4, 2, 4, {255, 170, 85, 0, 255, 255}, {0, 0, 0, 255, 255, 255}},
    {"mirror_top_bottom", 0, 0, 4, 2, 8, {255, 0, 0, 0, 255, 255}, {0, 85, 170, 255, 255, 255}},
    {"mirror_both", 0, 0, 4, 2, 12, {0, 0, 0, 255, 255, 255}, {255, 170, 85, 0, 255, 255}},
    {"other_flags_ignored", 0, 0, 4, 2, 1 | 2 | 16, {0, 85, 170, 255, 255, 255}, {255, 0, 0, 0, 255, 255}},
    {"shrunk_to_half_width", 0, 0, 2, 2, 0, {85, 255, 255, 255, 255, 255}, {0, 0, 255, 255, 255, 255}},
    {"one_row_high_takes_the_middle", 0, 0, 4, 1, 0, {255, 0, 0, 0, 255, 255}, {255, 255, 255, 255, 255, 255}},
    {"cut_at_the_left", -2, 0, 4, 2, 0, {170, 255, 255, 255, 255, 255}, {0, 0, 255, 255, 255, 255}},
    {"cut_at_the_right_and_bottom", 4, 1, 4, 2, 0, {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 0, 85}},
    {"zero_size", 0, 0, 0, 2, 0, {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255}},
    {"negative_size", 3, 1, -4, -2, 0, {255, 255, 255, 255, 255, 255}, {255, 255, 255, 255, 255, 255}},
};

// The row's name becomes part of the test's name, so GoogleTest needs it unique and made of
// letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Bitmaps, StretchRows, testing::ValuesIn(stretch_cases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Bitmaps, ScalingUpRepeatsEachPixel)
{
    Screen screen(8, 4);
    // Scaled 4 times across and twice down: target column 3 has its centre at 3.5 / 4 = 0.875,
    // still source column 0, and column 4 at 1.125, source column 1.
    const auto bytes = bitmap_bytes(2, 2, 8, 2, {0, 100, 200, 255});
    inkview::draw_bitmap(screen, 0, 0, 8, 4, as_bitmap(bytes), 0);
    EXPECT_EQ(row_of(screen, 0), (std::vector<int>{0, 0, 0, 0, 100, 100, 100, 100}));
    EXPECT_EQ(row_of(screen, 1), row_of(screen, 0));
    EXPECT_EQ(row_of(screen, 2), (std::vector<int>{200, 200, 200, 200, 255, 255, 255, 255}));
    EXPECT_EQ(row_of(screen, 3), row_of(screen, 2));
}

TEST(Bitmaps, ScanlineLongerThanTheRowIsSkipped)
{
    Screen screen(3, 2);
    // Depth 8, 3 pixels a row in rows of 4 bytes: the fourth byte is padding.
    const auto bytes = bitmap_bytes(3, 2, 8, 4, {10, 20, 30, 99, 40, 50, 60, 99});
    // Stepping by the width instead of the scanline would start the second row at the padding and
    // give 99, 40, 50.
    inkview::draw_bitmap(screen, 0, 0, 3, 2, as_bitmap(bytes), 0);
    EXPECT_EQ(row_of(screen, 0), (std::vector<int>{10, 20, 30}));
    EXPECT_EQ(row_of(screen, 1), (std::vector<int>{40, 50, 60}));
}

TEST(Bitmaps, OtherDepthsUnpackFromTheHighBits)
{
    struct Row {
        const char *name;
        int depth;
        std::uint8_t byte;
        std::vector<int> expected;
    };
    // 0xA0 starts with the bits 1, 0, 1, 0, one pixel each. 0x0F holds the two values 0 and 15,
    // which become 0 and 255; the last two columns stay white because that bitmap is only 2 wide.
    const Row rows[] = {
        {"depth1", 1, 0xA0, {255, 0, 255, 0}},
        {"depth4", 4, 0x0F, {0, 255, 255, 255}},
    };
    for (const Row &row : rows) {
        Screen screen(4, 1);
        const auto bytes = bitmap_bytes(row.depth == 4 ? 2 : 4, 1, row.depth, 1, {row.byte});
        const ibitmap &bitmap = as_bitmap(bytes);
        inkview::draw_bitmap(screen, 0, 0, bitmap.width, 1, bitmap, 0);
        EXPECT_EQ(row_of(screen, 0), row.expected) << row.name;
    }
}

TEST(Bitmaps, ClipLimitsTheDrawing)
{
    Screen screen(6, 2);
    // The clip leaves columns 1 and 2 of row 0. It cuts the drawing without moving it: column 1
    // shows 85, its own source pixel, not the bitmap's first.
    screen.set_clip(1, 0, 2, 1);
    inkview::draw_bitmap(screen, 0, 0, 4, 2, as_bitmap(two_bit), 0);
    EXPECT_EQ(row_of(screen, 0), (std::vector<int>{255, 85, 170, 255, 255, 255}));
    EXPECT_EQ(row_of(screen, 1), (std::vector<int>{255, 255, 255, 255, 255, 255}));
}

struct OwnSizeRow {
    const char *name;
    int depth, x, flags;
    int clip_x, clip_w; // the clip across the screen
};

class OwnSize : public testing::TestWithParam<OwnSizeRow> {};

// Drawn at its own size, partly off the screen or outside the clip,
// mirrored or not, a bitmap shows at each pixel the source pixel under
// the pixel's centre, as every size does: the pixel of the same offset
// (from the far end when mirrored).
TEST_P(OwnSize, ShowsEachSourcePixelOnce)
{
    const OwnSizeRow &row = GetParam();
    constexpr int width = 13, height = 3, screen_width = 16;
    // Rounds up to whole bytes: 13 pixels at depth 2 are 26 bits, so 4 bytes.
    const int scanline = (width * row.depth + 7) / 8;
    std::vector<std::uint8_t> rows(std::size_t(scanline) * height);
    // The step of 37 is odd, so values repeat only after 256 bytes. The largest bitmap here has
    // 39, so all its bytes differ and a shifted or swapped row shows up.
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::uint8_t(i * 37 + 11);
    const std::vector<std::uint8_t> bytes = bitmap_bytes(width, height, row.depth, scanline, rows);
    const ibitmap &bitmap = as_bitmap(bytes);
    Screen screen(screen_width, height);
    screen.set_clip(row.clip_x, 0, row.clip_w, height);
    inkview::draw_bitmap(screen, row.x, 0, width, height, bitmap, row.flags);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < screen_width; ++x) {
            const int offset = x - row.x;
            // A pixel must lie in both the bitmap and the clip. In Depth2Mirrored, column 3 is the
            // first inside the clip: its offset is 3 + 2 = 5, and the mirror makes that source
            // column 12 - 5 = 7.
            const bool drawn = offset >= 0 && offset < width && x >= row.clip_x && x < row.clip_x + row.clip_w;
            const int sx = (row.flags & 4) ? width - 1 - offset : offset;
            const int sy = (row.flags & 8) ? height - 1 - y : y;
            // The source is read only for drawn pixels, which keeps sx and sy inside the bitmap.
            // Since bitmap_gray supplies the expected value, this test checks placement; the tests
            // with literal rows check the unpacking.
            const int expected = drawn ? inkview::bitmap_gray(bitmap, sx, sy) : 255;
            EXPECT_EQ(screen.row(y)[x], expected) << "at " << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Bitmaps, OwnSize,
    testing::Values(OwnSizeRow{"Depth8", 8, 2, 0, 0, 16}, OwnSizeRow{"Depth2", 2, 2, 0, 0, 16},
                    OwnSizeRow{"Depth2OffTheLeft", 2, -3, 0, 0, 16}, OwnSizeRow{"Depth2Clipped", 2, 1, 0, 5, 6},
                    OwnSizeRow{"Depth2Mirrored", 2, -2, 4, 3, 9}, OwnSizeRow{"Depth8MirroredBothWays", 8, 4, 12, 0, 16},
                    OwnSizeRow{"Depth4Mirrored", 4, 0, 4, 2, 14}, OwnSizeRow{"Depth1", 1, 3, 8, 0, 16}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(Bitmaps, UnreadableRecordsDrawNothing)
{
    struct Row {
        const char *name;
        std::vector<std::uint8_t> bytes;
    };
    // The two depth rows have scanlines long enough for their width, so the depth alone rules them
    // out. In the scanline rows, 4 pixels at depth 8 need 4 bytes but the header says 3, and 5
    // pixels at depth 2 need 10 bits but it says 1 byte.
    const Row rows[] = {
        {"depth_3", bitmap_bytes(4, 1, 3, 2, {0, 0})},
        {"depth_16", bitmap_bytes(1, 1, 16, 2, {0, 0})},
        {"scanline_too_short_depth8", bitmap_bytes(4, 1, 8, 3, {0, 0, 0, 0})},
        {"scanline_too_short_depth2", bitmap_bytes(5, 1, 2, 1, {0, 0})},
        {"empty", bitmap_bytes(0, 0, 8, 0, {})},
    };
    for (const Row &row : rows) {
        Screen screen(4, 1);
        // The target is the whole screen, so an untouched screen comes from the record and not
        // from an empty target.
        inkview::draw_bitmap(screen, 0, 0, 4, 1, as_bitmap(row.bytes), 0);
        EXPECT_EQ(row_of(screen, 0), (std::vector<int>{255, 255, 255, 255})) << row.name;
    }
}

TEST(Bitmaps, HugeTargetsStayInsideTheBuffer)
{
    Screen screen(6, 2);
    // INT_MIN + INT_MAX is -1, so this target ends left of and above the screen. The next one
    // starts far beyond it, and its x + w does not fit in an int.
    inkview::draw_bitmap(screen, INT_MIN, INT_MIN, INT_MAX, INT_MAX, as_bitmap(two_bit), 12);
    inkview::draw_bitmap(screen, INT_MAX, INT_MAX, INT_MAX, INT_MAX, as_bitmap(two_bit), 0);
    // Screen columns 0 to 5 are offsets 1000000 to 1000005 of the target, and 1000000 * 4 /
    // 2000000 = 2. The height is not scaled, so both source rows appear.
    inkview::draw_bitmap(screen, -1000000, 0, 2000000, 2, as_bitmap(two_bit), 4);
    // Only the middle of a two-million-pixel-wide stretch lands on screen:
    // source column 2, which the mirror makes column 1.
    EXPECT_EQ(row_of(screen, 0), (std::vector<int>{85, 85, 85, 85, 85, 85}));
    EXPECT_EQ(row_of(screen, 1), (std::vector<int>{0, 0, 0, 0, 0, 0}));
}

} // namespace
