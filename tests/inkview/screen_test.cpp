// Pixel tests of the screen model: every drawing operation on a tiny
// screen, compared with literal pictures ('#' black, '.' white, 'o' any
// other gray), and the arguments that must never reach outside the buffer.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/settings.h"
#include "display/screen.h"
#include "helpers/gray.h"

using inkview::Screen;

namespace {

std::vector<std::string> picture_of(const Screen &screen, std::span<const std::uint8_t> pixels)
{
    std::vector<std::string> rows;
    for (int y = 0; y < screen.height(); ++y) {
        std::string row;
        for (int x = 0; x < screen.width(); ++x) {
            const std::uint8_t gray = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen.width()) +
                                             static_cast<std::size_t>(x)];
            row += gray == 0 ? '#' : gray == 255 ? '.' : 'o';
        }
        rows.push_back(row);
    }
    return rows;
}

// Short form for the drawing buffer. The update test passes display() to the other overload
// instead.
std::vector<std::string> picture_of(const Screen &screen) { return picture_of(screen, screen.buffer()); }

// One picture test: draw runs on a fresh 8 x 6 screen, so expected needs six strings of eight
// characters. The name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct DrawingCase {
    const char *name;
    // Takes the screen by reference, so whatever it draws is still there for the comparison. A
    // clip it sets ends with that case's screen.
    std::function<void(Screen &)> draw;
    std::vector<std::string> expected;
};

class Drawing : public testing::TestWithParam<DrawingCase> {};

// A new screen for each case keeps a clip or a drawing from leaking into the next one. The
// expected pictures also rely on a new screen being white, since most of them draw black alone and
// show '.' everywhere else.
TEST_P(Drawing, GivesThePicture)
{
    Screen screen(8, 6);
    GetParam().draw(screen);
    EXPECT_EQ(picture_of(screen), GetParam().expected);
}

const DrawingCase drawing_cases[] = {
    {"fill",
     [](Screen &s) { s.fill(1, 1, 3, 2, 0); },
     {"........", ".###....", ".###....", "........", "........", "........"}},
    {"fill_cut_by_clip",
     [](Screen &s) {
         s.set_clip(2, 0, 3, 3);
         s.fill(0, 1, 8, 5, 0);
     },
     {"........", "..###...", "..###...", "........", "........", "........"}},
    {"fill_over_every_edge",
     [](Screen &s) { s.fill(-5, -5, 100, 100, 0); },
     {"########", "########", "########", "########", "########", "########"}},
    {"fill_negative_size",
     [](Screen &s) { s.fill(4, 4, -3, -3, 0); },
     {"........", "........", "........", "........", "........", "........"}},
    {"fill_at_int_limits",
     [](Screen &s) {
         s.fill(INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0);
         s.fill(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0);
         s.fill(INT_MIN, 0, INT_MAX, 1, 0);
     },
     {"........", "........", "........", "........", "........", "........"}},
    {"fill_from_int_min_reaching_in",
     [](Screen &s) { s.fill(INT_MIN, 0, static_cast<long long>(INT_MAX) + 3, 1, 0); },
     {"##......", "........", "........", "........", "........", "........"}},
    {"clip_outside_screen_draws_nothing",
     [](Screen &s) {
         s.set_clip(10, 10, 5, 5);
         s.fill(0, 0, 8, 6, 0);
         s.line(0, 0, 7, 5, 0);
         s.plot(1, 1, 0);
     },
     {"........", "........", "........", "........", "........", "........"}},
    {"outline",
     [](Screen &s) { s.outline(1, 1, 5, 4, 0); },
     {"........", ".#####..", ".#...#..", ".#...#..", ".#####..", "........"}},
    {"outline_one_pixel",
     [](Screen &s) { s.outline(3, 3, 1, 1, 0); },
     {"........", "........", "........", "...#....", "........", "........"}},
    {"outline_clipped",
     [](Screen &s) {
         s.set_clip(0, 0, 4, 6);
         s.outline(1, 1, 5, 4, 0);
     },
     {"........", ".###....", ".#......", ".#......", ".###....", "........"}},
    {"line_horizontal_both_ends",
     [](Screen &s) { s.line(6, 2, 1, 2, 0); },
     {"........", "........", ".######.", "........", "........", "........"}},
    {"line_vertical",
     [](Screen &s) { s.line(3, 0, 3, 5, 0); },
     {"...#....", "...#....", "...#....", "...#....", "...#....", "...#...."}},
    {"line_diagonal_down_right",
     [](Screen &s) { s.line(0, 0, 5, 5, 0); },
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
    {"line_diagonal_up_left_is_the_same",
     [](Screen &s) { s.line(5, 5, 0, 0, 0); },
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
    {"line_shallow",
     [](Screen &s) { s.line(0, 0, 7, 2, 0); },
     {"##......", "..####..", "......##", "........", "........", "........"}},
    {"line_steep_up_right",
     [](Screen &s) { s.line(0, 5, 2, 0, 0); },
     {"..#.....", "..#.....", ".#......", ".#......", "#.......", "#......."}},
    {"line_single_point",
     [](Screen &s) { s.line(4, 4, 4, 4, 0); },
     {"........", "........", "........", "........", "....#...", "........"}},
    {"line_from_far_away",
     [](Screen &s) { s.line(INT_MIN, 3, INT_MAX, 3, 0); },
     {"........", "........", "........", "########", "........", "........"}},
    {"line_extreme_diagonal_stays_inside",
     [](Screen &s) { s.line(INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0); },
     {"#.......", ".#......", "..#.....", "...#....", "....#...", ".....#.."}},
    {"line_clipped",
     [](Screen &s) {
         s.set_clip(2, 0, 3, 6);
         s.line(0, 1, 7, 1, 0);
     },
     {"........", "..###...", "........", "........", "........", "........"}},
    {"invert",
     [](Screen &s) {
         s.fill(0, 0, 4, 6, 0);
         s.invert(2, 1, 4, 2);
     },
     {"####....", "##..##..", "##..##..", "####....", "####....", "####...."}},
    {"invert_twice_restores",
     [](Screen &s) {
         s.fill(0, 0, 3, 3, 0);
         s.invert(-9, -9, 99, 99);
         s.invert(-9, -9, 99, 99);
     },
     {"###.....", "###.....", "###.....", "........", "........", "........"}},
    {"clear_ignores_the_clip",
     [](Screen &s) {
         s.fill(0, 0, 8, 6, 0);
         s.set_clip(0, 0, 1, 1);
         s.clear();
     },
     {"........", "........", "........", "........", "........", "........"}},
    {"threshold_dither",
     [](Screen &s) {
         s.fill(0, 0, 4, 6, 127);
         s.fill(4, 0, 4, 6, 128);
         s.dither(0, 0, 8, 6, 2, 0);
     },
     {"####....", "####....", "####....", "####....", "####....", "####...."}},
    {"dither_inside_clip_only",
     [](Screen &s) {
         s.fill(0, 0, 8, 6, 100);
         s.set_clip(0, 0, 2, 6);
         s.dither(0, 0, 8, 6, 2, 0);
     },
     {"##oooooo", "##oooooo", "##oooooo", "##oooooo", "##oooooo", "##oooooo"}},
};

INSTANTIATE_TEST_SUITE_P(Screen, Drawing, testing::ValuesIn(drawing_cases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Colour, GrayUsesTheWeightsOnTheColourBytes)
{
    struct Row {
        const char *name;
        int colour;
        int gray;
    };
    const Row rows[] = {
        {"black", 0x000000, 0},
        {"white", 0xFFFFFF, 255},
        {"red", 0xFF0000, 76},
        {"green", 0x00FF00, 150},
        {"blue", 0x0000FF, 29},
        {"mid", 0x808080, 128},
        {"high_bits_ignored", static_cast<int>(0xFF000000u), 0},
        {"minus_one_is_white", -1, 255},
    };
    for (const Row &row : rows) EXPECT_EQ(gray::gray_of_colour(row.colour), row.gray) << row.name;
}

// The screen is split into three areas: a black left half, a white upper right quarter and a
// mid-gray lower right quarter. Dithering may change just the last.
TEST(Dither, OrderedDitherKeepsBlackAndWhiteAndSpreadsGrays)
{
    Screen screen(16, 16);
    screen.fill(0, 0, 8, 16, 0);
    screen.fill(8, 0, 8, 8, 255);
    screen.fill(8, 8, 8, 8, 128);
    // The fifth argument is the number of levels and the last one picks the method. With 0, as in
    // the threshold cases, each pixel is rounded by itself; with 2 the result also depends on the
    // pixel's place.
    screen.dither(0, 0, 16, 16, 2, 2);
    int white_in_gray = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const std::uint8_t gray = screen.row(y)[x];
            ASSERT_TRUE(gray == 0 || gray == 255) << x << "," << y;
            // In the gray quarter the expected value is the pixel itself, so the comparison below
            // has no say there. That area is judged by the count of white pixels and by the two
            // neighbours at the end.
            const int expected = x < 8 ? 0 : y < 8 ? 255 : gray;
            EXPECT_EQ(gray, expected) << x << "," << y;
            if (x >= 8 && y >= 8) white_in_gray += gray == 255;
        }
    // Mid-gray over an 8 x 8 tile: half the pixels white, in a pattern.
    EXPECT_EQ(white_in_gray, 32);
    // The count alone would also accept a tile with four white rows above four black ones. Two
    // neighbours of the first row that differ rule that out.
    EXPECT_NE(screen.row(8)[8], screen.row(8)[9]);
}

TEST(Dither, OrderedDitherFollowsTheGrayLevel)
{
    struct Row {
        const char *name;
        std::uint8_t gray;
        int white; // of 64
    };
    // Each count is a quarter of the gray level, because 64 pixels share 256 levels: 32 gives 8,
    // 64 gives 16 and 192 gives 48. For 250 the quarter is 62.5 and 63 is expected, so one pixel
    // stays black even this close to white.
    const Row rows[] = {{"dark", 32, 8}, {"quarter", 64, 16}, {"light", 192, 48}, {"almost_white", 250, 63}};
    for (const Row &row : rows) {
        Screen screen(8, 8);
        screen.fill(0, 0, 8, 8, row.gray);
        screen.dither(0, 0, 8, 8, 2, 2);
        int white = 0;
        for (std::uint8_t gray : screen.buffer()) white += gray == 255;
        EXPECT_EQ(white, row.white) << row.name;
    }
}

// Four levels lie 85 apart: 0, 85, 170 and 255. Gray 60 is 25 away from 85 but 60 away from 0, so
// it becomes 85; 200 is 30 away from 170 and 55 away from 255, so it becomes 170.
TEST(Dither, MoreLevelsRoundToTheNearestAndBadLevelsChangeNothing)
{
    struct Row {
        const char *name;
        int levels;
        std::vector<int> expected; // for grays 0, 60, 100, 200, 255
    };
    // A level count of 1 or 257 must leave all five grays as they were, which is why those rows
    // expect the input back.
    const Row rows[] = {
        {"four_levels", 4, {0, 85, 85, 170, 255}},
        {"two_levels", 2, {0, 0, 0, 255, 255}},
        {"one_level_is_ignored", 1, {0, 60, 100, 200, 255}},
        {"too_many_levels_is_ignored", 257, {0, 60, 100, 200, 255}},
    };
    const std::uint8_t grays[] = {0, 60, 100, 200, 255};
    for (const Row &row : rows) {
        Screen screen(5, 1);
        // Writing through row() puts a different gray into each pixel without five calls of fill.
        for (int x = 0; x < 5; ++x) screen.row(0)[x] = grays[x];
        screen.dither(0, 0, 5, 1, row.levels, 0);
        // The bytes are copied into a vector of int, so they compare directly with the expected
        // list and a failure prints numbers instead of characters.
        EXPECT_EQ(std::vector<int>(screen.row(0), screen.row(0) + 5), row.expected) << row.name;
    }
}

// The screen keeps two pictures: drawing changes buffer(), and update() brings a rectangle of it
// to display(). The whole buffer is painted black first, so each black pixel on the display shows
// where an update has reached.
TEST(Update, OnlyUpdatesReachTheDisplay)
{
    Screen screen(8, 6);
    screen.fill(0, 0, 8, 6, 0);
    EXPECT_EQ(picture_of(screen, screen.display()),
              (std::vector<std::string>{"........", "........", "........", "........", "........", "........"}));
    // The size asked for runs far past the corner. The returned box is cut to the screen, and x1
    // and y1 lie one past the last pixel, so columns 6 and 7 and rows 4 and 5 are refreshed.
    const inkview::Box box = screen.update(6, 4, 100, 100);
    EXPECT_EQ(box.x0, 6);
    EXPECT_EQ(box.y0, 4);
    EXPECT_EQ(box.x1, 8);
    EXPECT_EQ(box.y1, 6);
    screen.set_clip(0, 0, 1, 1); // the clip does not limit a refresh
    screen.update(1, 1, 2, 1);
    // The display adds up its updates: the block in the corner is from the first call, the two
    // pixels in row 1 from the second.
    EXPECT_EQ(picture_of(screen, screen.display()),
              (std::vector<std::string>{"........", ".##.....", "........", "........", "......##", "......##"}));
    // The first rectangle ends at column -1 and the second begins far beyond the screen, where
    // adding the size to the corner would overflow an int. Neither may disturb the full update
    // that follows.
    screen.update(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    screen.update(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
    screen.update(0, 0, 8, 6);
    for (std::uint8_t gray : screen.display()) ASSERT_EQ(gray, 0);
}

TEST(Canvas, DescribesTheBuffer)
{
    Screen screen(30, 20);
    const InkCanvas *canvas = screen.canvas();
    // Reading the struct as 32-bit words checks its layout and not just its field names. If width
    // and height were no longer its first two members, code using the names would still compile,
    // but this would fail.
    const auto *words = reinterpret_cast<const std::int32_t *>(canvas);
    EXPECT_EQ(words[0], 30);
    EXPECT_EQ(words[1], 20);
    EXPECT_EQ(canvas->scanline, 30);
    EXPECT_EQ(canvas->depth, 8);
    // The canvas was fetched before this fill, so the next check also shows that addr points at
    // the live buffer and not at a copy. Pixel (2, 3) is byte 92.
    screen.fill(2, 3, 1, 1, 0);
    EXPECT_EQ(canvas->addr[3 * 30 + 2], 0);
}

TEST(ScreenSize, ParsesWidthByHeight)
{
    struct Row {
        const char *name;
        const char *text;
        bool valid;
        int width, height;
    };
    const Row rows[] = {
        {"default_size", "600x800", true, 600, 800},
        {"tiny", "1x1", true, 1, 1},
        {"largest", "16384x16384", true, 16384, 16384},
        {"too_large", "16385x10", false, 0, 0},
        {"zero", "0x800", false, 0, 0},
        {"negative", "-600x800", false, 0, 0},
        {"no_height", "600x", false, 0, 0},
        {"star", "600*800", false, 0, 0},
        {"trailing", "600x800px", false, 0, 0},
        {"empty", "", false, 0, 0},
        {"spaces", " 600x 800", false, 0, 0},
        {"overflow", "99999999999999999999x1", false, 0, 0},
    };
    for (const Row &row : rows) {
        const auto size = inkview::parse_screen_size(row.text);
        EXPECT_EQ(static_cast<bool>(size), row.valid) << row.name;
        if (row.valid && size) {
            EXPECT_EQ(size->width, row.width) << row.name;
            EXPECT_EQ(size->height, row.height) << row.name;
        }
    }
}

} // namespace
