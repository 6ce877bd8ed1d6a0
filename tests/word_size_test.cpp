// Boundaries where a 32-bit target parts from a 64-bit one: quantities that
// pass 2^31 in our code (26.6 widths, the steps of a line across the whole
// int range, picture sizes of 65535 x 65535, file offsets past 2 GiB). Each
// row holds on both; a long, int or off_t of 32 bits in its path breaks it
// on the 32-bit build.
#include <sys/types.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/device.h"
#include "gif_writer.h"
#include "graydecoders.h"
#include "helpers/bytes.h"
#include "helpers/gray.h"
#include "helpers/owners.h"
#include "owned_bitmap.h"
#include "temp_folder.h"
#include "text/layout.h"
#include "text/shaping.h"

static_assert(sizeof(off_t) == 8, "every target is built with 64-bit file offsets");

namespace {

namespace fs = std::filesystem;

struct Row {
    const char *name;
    std::function<void()> check;
};

InkFont &big_serif()
{
    static InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 400, 1);
    return *font;
}

// ---- 26.6 widths ----------------------------------------------------------

void layout_keeps_one_line_at(int width)
{
    const std::string text = "a few words that fit";
    const std::vector<inkview::TextLine> lines = inkview::layout_text(big_serif(), text, width, inkview::text_left);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].end, text.size());
    EXPECT_EQ(lines[0].width, inkview::string_width(big_serif(), text));
}

// A run of one letter long enough that its 26.6 width passes 2^31: the
// letter's advance and the kerning of a pair, measured on short texts, add
// up to the whole run's width.
void width_past_2_pow_31()
{
    InkFont &font = big_serif();
    const auto shaped_width = [&font](const std::string &text) {
        return inkview::shape_paragraph(font, text, 0, text.size()).before.back();
    };
    const std::int64_t advance = shaped_width("M");
    const std::int64_t kerning = shaped_width("MM") - 2 * advance;
    ASSERT_GT(advance, 0);
    const std::int64_t count = (std::int64_t{1} << 31) / advance + 100;
    const std::int64_t sum = count * advance + (count - 1) * kerning;
    ASSERT_GT(sum, std::int64_t{INT_MAX});
    EXPECT_EQ(inkview::string_width(font, std::string(static_cast<std::size_t>(count), 'M')), (sum + 32) >> 6);
}

// ---- Lines across the int range ------------------------------------------

// The steps of a line from (INT_MIN, INT_MIN) to (INT_MAX, INT_MAX - 1)
// are 2^32 - 1 along and 2^32 - 2 across: at column x the line has made
// x + 2^31 steps and lies just past half a pixel above the diagonal, one
// row up. The rounding takes products near 2^63.
void line_one_row_above_the_diagonal(bool steep)
{
    inkview::Screen screen(8, 8);
    screen.fill(0, 0, 8, 8, 255);
    if (steep)
        screen.line(INT_MIN, INT_MIN, INT_MAX - 1, INT_MAX, 0);
    else
        screen.line(INT_MIN, INT_MIN, INT_MAX, INT_MAX - 1, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool on = steep ? x == y - 1 : y == x - 1;
            EXPECT_EQ(screen.row(y)[x], on ? 0 : 255) << "at " << x << "," << y;
        }
}

// ---- Picture sizes -------------------------------------------------------

void largest_picture_sizes()
{
    EXPECT_EQ(helpers::checked_mul(65535, 65535), std::optional<std::uint32_t>(4294836225u));
    EXPECT_EQ(helpers::checked_add(4294836225u, 8), std::optional<std::uint32_t>(4294836233u));
    EXPECT_EQ(helpers::checked_add(4294836225u, 128), std::optional<std::uint32_t>(4294836353u));
    EXPECT_EQ(helpers::checked_mul(65536, 65536), std::nullopt);
    EXPECT_EQ(helpers::checked_mul(std::uint64_t{1} << 32, 1), std::nullopt);
    EXPECT_EQ(helpers::checked_add(UINT32_MAX, 1), std::nullopt);
}

// ---- File offsets ----------------------------------------------------------

constexpr off_t past_2_gib = (off_t{1} << 31) + 64;

// Writes the pieces at their offsets; the gaps between them stay holes.
void write_sparse(const fs::path &path, const std::vector<std::pair<off_t, std::vector<std::uint8_t>>> &pieces)
{
    const owned::File file(std::fopen(path.c_str(), "wb"));
    ASSERT_NE(file, nullptr) << path;
    for (const auto &[offset, bytes] : pieces) {
        ASSERT_EQ(::fseeko(file.get(), offset, SEEK_SET), 0) << "seeking to " << offset;
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file.get()), bytes.size()) << "writing at " << offset;
    }
    ASSERT_EQ(std::fflush(file.get()), 0);
}

using Bitmap = fixtures::OwnedBitmap;

// A 2x1 GIF (black, white), then nothing up to a last byte past 2 GiB: the
// file can only be opened with large-file support.
void gif_file_past_2_gib()
{
    const fixtures::TempFolder folder("word_size");
    const fs::path path = folder.path() / "long.gif";
    gif::Image image;
    image.width = 2;
    image.height = 1;
    image.indexes = {0, 1};
    image.min_code_size = 2;
    const std::vector<std::uint8_t> colors = {0, 0, 0, 255, 255, 255};
    write_sparse(path, {{0, gif::file(2, 1, colors, 1, {image})}, {past_2_gib, {0}}});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const Bitmap bitmap(lzw_to_gray(path.c_str()));
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->width, 2);
    EXPECT_EQ(ibitmap_pixels(bitmap.get())[0], 0);
    EXPECT_EQ(ibitmap_pixels(bitmap.get())[1], 255);
}

// A 1x1 24-bit BMP whose pixel row lies past 2 GiB: the offset is read as
// unsigned 32 bits and sought to with 64-bit offsets.
void bmp_pixels_past_2_gib()
{
    const fixtures::TempFolder folder("word_size");
    const fs::path path = folder.path() / "far.bmp";
    const auto offset = static_cast<std::uint32_t>(past_2_gib);
    const auto size = offset + 4;
    // clang-format off
    const std::vector<std::uint8_t> header = {
        'B', 'M', static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24), 0, 0, 0, 0,
        static_cast<std::uint8_t>(offset), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 24),
        40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, // info size, width, height, planes, bits
        0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // clang-format on
    // Blue, green, red and the row's padding: pure red.
    write_sparse(path, {{0, header}, {past_2_gib, {0, 0, 255, 0}}});
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const Bitmap bitmap(dib_to_gray(path.c_str()));
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->width, 1);
    EXPECT_EQ(ibitmap_pixels(bitmap.get())[0], gray::gray_of(255, 0, 0));
}

const Row rows[] = {
    {"layout_in_a_box_2_pow_25_wide", [] { layout_keeps_one_line_at(1 << 25); }},
    {"layout_in_a_box_int_max_wide", [] { layout_keeps_one_line_at(INT_MAX); }},
    {"string_width_past_2_pow_31_in_26_6", width_past_2_pow_31},
    {"line_across_the_int_range", [] { line_one_row_above_the_diagonal(false); }},
    {"steep_line_across_the_int_range", [] { line_one_row_above_the_diagonal(true); }},
    {"picture_sizes_of_65535_by_65535", largest_picture_sizes},
    {"gif_file_past_2_gib", gif_file_past_2_gib},
    {"bmp_pixels_past_2_gib", bmp_pixels_past_2_gib},
};

class WordSize : public testing::TestWithParam<Row> {};

TEST_P(WordSize, HoldsOnEveryTarget) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Boundaries, WordSize, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &test) { return std::string(test.param.name); });

} // namespace
