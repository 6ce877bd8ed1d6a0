// What the simulated display shows: the frame after the full update, the
// content moved by a scroll while the frame stays, two levels while
// dragging, the inverted menu row, and the sample book through the whole
// program. Pixels are probed in the snapshot written at the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bookinfo.h"
#include "page_art.h"
#include "page_harness.h"

namespace {

// The 600 x 800 placeholder in the table's second language, French.
const ibitmap *french_placeholder() { return page::prebuilt_artwork[0].art.placeholders[1]; }

using page_test::Image;
using page_test::Outcome;
using page_test::Session;

Outcome run_snapshot(std::vector<std::string> events)
{
    Outcome outcome = page_test::run(Session().with_events(std::move(events)).with_snapshot());
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(outcome.snapshot.width, 600);
    EXPECT_EQ(outcome.snapshot.height, 800);
    return outcome;
}

struct Probe {
    const char *name;
    int x, y;
    bool dark;
};

// The frame's rules run 11 pixels in from every edge; the gap between the
// frame and the inner rectangle is never drawn on.
const Probe frame_probes[] = {
    {"TopRule", 300, 11, true},     {"BottomRule", 300, 788, true}, {"LeftRule", 11, 400, true},
    {"RightRule", 588, 400, true},  {"LeftGap", 20, 400, false},    {"TopGap", 300, 18, false},
    {"BottomGap", 300, 782, false}, {"RightGap", 579, 400, false},
};

void expect_frame(const Image &image)
{
    ASSERT_FALSE(image.pixels.empty()) << "no snapshot was written";
    ASSERT_GE(image.width, 600);
    ASSERT_GE(image.height, 800);
    for (const Probe &probe : frame_probes) {
        const int gray = image.at(probe.x, probe.y);
        if (probe.dark)
            EXPECT_LT(gray, 40) << probe.name;
        else
            EXPECT_EQ(gray, 255) << probe.name;
    }
}

TEST(Display, ShowsTheFrameAfterTheFullUpdate) { expect_frame(run_snapshot({}).snapshot); }

struct ScreenSize {
    const char *name;
    int width, height;
    // The page's scale (min(W / 600, H / 800), at least 1), and the frame
    // strips' thickness and period, 16 pixels at that scale.
    double scale() const { return std::max(1.0, std::min(width / 600.0, height / 800.0)); }
    int at(int length) const { return int(std::lround(length * scale())); }
    int band() const { return at(16); }
};

class FrameOnDisplay : public testing::TestWithParam<ScreenSize> {};

// On the devices' larger screens the frame runs all round too: every pixel
// row of the side bands and every column of the top and bottom bands holds
// ink (the strips' rules run their whole length; at the very ends the
// rosettes' rings, in gray), and the gaps inside stay white.
TEST_P(FrameOnDisplay, RunsAllRound)
{
    const ScreenSize &size = GetParam();
    const Outcome outcome = page_test::run(
        Session().on_screen(std::to_string(size.width) + "x" + std::to_string(size.height)).with_snapshot());
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const Image &image = outcome.snapshot;
    ASSERT_EQ(image.width, size.width);
    ASSERT_EQ(image.height, size.height);
    const auto inked = [&image](int x0, int y0, int width, int height) {
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x)
                if (image.at(x, y) < 255) return true;
        return false;
    };
    const int t = size.band();
    int bare_rows = 0, bare_columns = 0;
    for (int y = 0; y < size.height; ++y) {
        bare_rows += !inked(0, y, t, 1);
        bare_rows += !inked(size.width - t, y, t, 1);
    }
    for (int x = t; x < size.width - t; ++x) {
        bare_columns += !inked(x, 0, 1, t);
        bare_columns += !inked(x, size.height - t, 1, t);
    }
    EXPECT_EQ(bare_rows, 0);
    EXPECT_EQ(bare_columns, 0);
    // Between the band and the inner rectangle (the margins, 20 and 25 at
    // the scale).
    const int gap_y = (t + size.at(20)) / 2 + 1, gap_x = (t + size.at(25)) / 2;
    EXPECT_EQ(image.at(size.width / 2, gap_y), 255) << "top gap";
    EXPECT_EQ(image.at(size.width / 2, size.height - 1 - gap_y), 255) << "bottom gap";
    EXPECT_EQ(image.at(gap_x, size.height - 100), 255) << "left gap";
    EXPECT_EQ(image.at(size.width - 1 - gap_x, size.height - 100), 255) << "right gap";
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FrameOnDisplay,
    testing::Values(ScreenSize{"Device758x1024", 758, 1024}, ScreenSize{"Device1072x1448", 1072, 1448},
                    ScreenSize{"Device1200x1600", 1200, 1600}, ScreenSize{"Device1264x1680", 1264, 1680},
                    ScreenSize{"Device1404x1872", 1404, 1872}, ScreenSize{"Landscape1448x1072", 1448, 1072},
                    ScreenSize{"OtherScale1000x1400", 1000, 1400}),
    [](const auto &test) { return std::string(test.param.name); });

// One edge of the frame as shown: line(i) gives the band pixels across
// the band at i pixels along it, from the screen's edge inwards.
struct Edge {
    const char *name;
    int length, band;
    std::function<int(int along, int depth)> at;
    std::vector<int> line(int along) const
    {
        std::vector<int> pixels;
        for (int depth = 0; depth < band; ++depth) pixels.push_back(at(along, depth));
        return pixels;
    }
};

std::vector<Edge> edges_of(const Image &image, int t)
{
    const int w = image.width, h = image.height;
    return {{"top", w - 2 * t, t, [&image, t](int i, int d) { return image.at(t + i, d); }},
            {"bottom", w - 2 * t, t, [&image, h, t](int i, int d) { return image.at(t + i, h - 1 - d); }},
            {"left", h, t, [&image](int i, int d) { return image.at(d, i); }},
            {"right", h, t, [&image, w](int i, int d) { return image.at(w - 1 - d, i); }}};
}

// Centres of the points: the runs of ink near the screen's edge (one pixel
// in on the 16-pixel band, as far in proportionally on a thicker one),
// between from and to.
std::vector<int> point_centres(const Edge &edge, int from, int to)
{
    const int depth = 3 * edge.band / 32;
    std::vector<int> centres;
    for (int i = from; i < to;) {
        if (edge.at(i, depth) >= 128) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < to && edge.at(i, depth) < 128) ++i;
        centres.push_back((start + i - 1) / 2);
    }
    return centres;
}

// Where along a side band the square block of the side strip's rows
// first.. (as many as the strip is wide) stands, as the side shows it (the
// right side mirrored).
std::vector<int> rosettes_at(const Edge &edge, const ibitmap &strip, int first)
{
    const int t = strip.width;
    std::vector<int> found;
    for (int y = 0; y + t <= edge.length; ++y) {
        bool same = true;
        for (int row = 0; row < t && same; ++row)
            for (int depth = 0; depth < t && same; ++depth) {
                const unsigned char byte = ibitmap_const_pixels(&strip)[(first + row) * strip.scanline + depth / 4];
                same = edge.at(y + row, depth) == ((byte >> (6 - 2 * (depth % 4))) & 3) * 85;
            }
        if (same) found.push_back(y);
    }
    return found;
}

// The room a stored strip leaves before its first point and after its
// last, together.
int stored_margins(const ibitmap &strip, bool side)
{
    const auto level = [&strip](int x, int y) {
        const unsigned char byte = ibitmap_const_pixels(&strip)[y * strip.scanline + x / 4];
        return ((byte >> (6 - 2 * (x % 4))) & 3) * 85;
    };
    const Edge edge{"stored", side ? strip.height : strip.width, 16,
                    [&](int i, int d) { return side ? level(d, i) : level(i, d); }};
    const int from = side ? 16 : 0, to = side ? edge.length - 16 : edge.length;
    const std::vector<int> points = point_centres(edge, from, to);
    return points.empty() ? 0 : points.front() - from + to - 1 - points.back();
}

class FrameMotif : public testing::TestWithParam<ScreenSize> {};

// Along every edge the points stand one period apart from end to end, each
// period shows the same pixels as the first (a point and the bead after
// it), the run is centred and leaves the ends the stored strip's room, or
// less than a period more, and each
// side shows its two end rosettes once, at its ends: no seam where copies
// of a strip would meet.
TEST_P(FrameMotif, RunsEvenlyBetweenItsEnds)
{
    const ScreenSize &size = GetParam();
    const Outcome outcome = page_test::run(
        Session().on_screen(std::to_string(size.width) + "x" + std::to_string(size.height)).with_snapshot());
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    ASSERT_EQ(outcome.snapshot.width, size.width);
    ASSERT_EQ(outcome.snapshot.height, size.height);
    // The side strip shown: the stored one at scale 1, else the one drawn
    // for this screen.
    page::choose_artwork(size.width, size.height, 0);
    const ibitmap &shown_side = *page::artwork().frame_side;
    const int period = size.band();
    ASSERT_EQ(shown_side.width, period);
    for (const Edge &edge : edges_of(outcome.snapshot, period)) {
        SCOPED_TRACE(edge.name);
        const bool side = edge.name == std::string("left") || edge.name == std::string("right");
        const int from = side ? period : 0, to = side ? edge.length - period : edge.length;
        const std::vector<int> points = point_centres(edge, from, to);
        ASSERT_GE(points.size(), 30u);
        for (std::size_t k = 1; k < points.size(); ++k)
            EXPECT_EQ(points[k] - points[k - 1], period)
                << "between points " << k - 1 << " and " << k << " at " << points[k];
        // Every period but the last (no bead follows the last point).
        int odd_periods = 0;
        for (std::size_t k = 1; k + 1 < points.size(); ++k)
            for (int j = -period / 4; j < period - period / 4; ++j)
                odd_periods += edge.line(points[k] + j) != edge.line(points[0] + j);
        EXPECT_EQ(odd_periods, 0);
        const int before = points.front() - from, after = to - 1 - points.back();
        EXPECT_LE(std::abs(before - after), 1) << before << " before the first point, " << after << " after the last";
        // The stored strip's room at the ends, in proportion to the band
        // (within a pixel each end).
        const int stored = stored_margins(side ? frame_side : frame_top, side);
        const int margins = stored * period / 16 - (period == 16 ? 0 : 2);
        EXPECT_GT(margins, 0);
        EXPECT_GE(before + after, margins) << "points too close to the ends";
        EXPECT_LT(before + after, margins + period + (period == 16 ? 0 : 4)) << "room for another point";
        if (side) {
            EXPECT_EQ(rosettes_at(edge, shown_side, 0), std::vector<int>{0});
            EXPECT_EQ(rosettes_at(edge, shown_side, shown_side.height - period),
                      std::vector<int>{edge.length - period});
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FrameMotif,
    testing::Values(ScreenSize{"Default600x800", 600, 800}, ScreenSize{"Device758x1024", 758, 1024},
                    ScreenSize{"Device1072x1448", 1072, 1448}, ScreenSize{"Device1404x1872", 1404, 1872},
                    ScreenSize{"Landscape1448x1072", 1448, 1072}, ScreenSize{"OtherScale1000x1400", 1000, 1400}),
    [](const auto &test) { return std::string(test.param.name); });

// After a drag of 100 pixels upwards and its release the inner rectangle
// shows the same content 100 pixels higher, and the frame, missing from the
// buffer since the step, is still on the display.
TEST(Display, ShowsTheContentMovedAndKeepsTheFrame)
{
    const Image still = run_snapshot({}).snapshot;
    const Image moved = run_snapshot({"press 500 400", "move 500 300", "release 500 300"}).snapshot;
    ASSERT_FALSE(still.pixels.empty());
    ASSERT_FALSE(moved.pixels.empty());
    expect_frame(moved);
    int differences = 0, ink = 0;
    for (int y = 20; y < 680; ++y)
        for (int x = 25; x < 575; ++x) {
            differences += moved.at(x, y) != still.at(x, y + 100);
            ink += moved.at(x, y) < 128;
        }
    EXPECT_EQ(differences, 0);
    EXPECT_GT(ink, 1000) << "the compared band holds content";
}

// While the pointer is still moving, the content band is shown in two
// levels only.
TEST(Display, ShowsTwoLevelsWhileDragging)
{
    const Image image = run_snapshot({"press 500 400", "move 500 300"}).snapshot;
    ASSERT_FALSE(image.pixels.empty());
    int other = 0, black = 0;
    for (int y = 20; y < 780; ++y)
        for (int x = 25; x < 575; ++x) {
            other += image.at(x, y) != 0 && image.at(x, y) != 255;
            black += image.at(x, y) == 0;
        }
    EXPECT_EQ(other, 0);
    EXPECT_GT(black, 1000);
}

// The selected row is shown inverted, the others not.
TEST(Display, ShowsTheSelectedMenuRowInverted)
{
    const Outcome outcome = run_snapshot({"key 10", "key 17"});
    const std::vector<trace::Line> fills = outcome.trace.calls("FillArea");
    ASSERT_FALSE(fills.empty());
    const int left = int(fills.back().integer(0)), top = int(fills.back().integer(1));
    const int row_height = int(fills.back().integer(3)) / 2;
    const Image &image = outcome.snapshot;
    ASSERT_FALSE(image.pixels.empty());
    EXPECT_EQ(image.at(left + 3, top + 3), 0) << "first row inverted";
    EXPECT_EQ(image.at(left + 3, top + row_height + 3), 255) << "second row as drawn";
    EXPECT_LT(image.at(left, top + row_height + 3), 128) << "box outline";
}

// Pixels of the 120 x 160 area at (x, y) that differ from the depth-2
// picture as the display shows it (level 0 to 3 as 0, 85, 170, 255).
int differences_from(const Image &image, int x, int y, const ibitmap &art)
{
    int differences = 0;
    for (int row = 0; row < art.height; ++row)
        for (int column = 0; column < art.width; ++column) {
            const unsigned char byte = ibitmap_const_pixels(&art)[row * art.scanline + column / 4];
            differences += image.at(x + column, y + row) != ((byte >> (6 - 2 * (column % 4))) & 3) * 85;
        }
    return differences;
}

// A book without a cover shows the placeholder in the page's language: its
// words are French exactly where the labels are.
TEST(Display, ShowsThePlaceholderInThePagesLanguage)
{
    struct Row {
        const char *name;
        std::string config;
        const ibitmap *shown;
    };
    const Row rows[] = {{"French", "language = fr\n", french_placeholder()},
                        {"English", "language = en\n", &placeholder_cover},
                        {"Capitals", "language = FR\n", &placeholder_cover},
                        {"NoLanguage", "", &placeholder_cover}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = page_test::run(Session().with_config(row.config).with_snapshot());
        ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
        const std::vector<trace::Line> drawn = outcome.trace.calls("DrawBitmap");
        const auto cover = std::find_if(drawn.begin(), drawn.end(), [](const trace::Line &line) {
            return line.arguments[2] == "ibitmap(120x160x2)";
        });
        ASSERT_NE(cover, drawn.end());
        const int x = int(cover->integer(0)), y = int(cover->integer(1));
        EXPECT_EQ(differences_from(outcome.snapshot, x, y, *row.shown), 0);
        const ibitmap *other = row.shown == &placeholder_cover ? french_placeholder() : &placeholder_cover;
        EXPECT_GT(differences_from(outcome.snapshot, x, y, *other), 100) << "the two pictures differ in their words";
    }
}

#ifdef BOOKINFO_PROGRAM
// The program on the sample book: the loaded metadata with French labels,
// the book's own cover and a framed page.
TEST(SampleBook, ShowsItsFullPage)
{
    const Outcome outcome = page_test::run_program(BOOKINFO_PROGRAM, {BOOKINFO_SAMPLE_BOOK}, Session().with_snapshot());
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::vector<trace::Line> drawn = outcome.trace.calls("DrawTextRect");
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].text.rfind("DrawTextRect(25, 92, 550, ", 0), 0u) << drawn[0].text;
    EXPECT_EQ(trace::unquote(drawn[0].arguments[4]), "Salt and Lanterns");
    EXPECT_EQ(trace::unquote(drawn[1].arguments[4]), "Marguerite Aubel, Thomas Wren");
    EXPECT_EQ(trace::unquote(drawn[2].arguments[4]),
              "Série : Tales of the Northern Coast\nTome : 2\nTraduction : Élise Fontaine\n"
              "Publication : Harbour Lantern Press\nDate de publication : 1923\n"
              "Mention légale : Public domain (CC0 1.0)\nThème(s) : Fiction, Sea stories, Lighthouses\n"
              "ISBN : 978-2-9512345-0-5\nLangue : en\n");
    EXPECT_NE(trace::unquote(drawn[3].arguments[4]).find("Pointe-aux-Sels"), std::string::npos);
    bool cover = false;
    for (const trace::Line &line : outcome.trace.calls("DrawBitmap"))
        cover |= line.arguments[2] == "ibitmap(120x160x8)";
    EXPECT_TRUE(cover) << "the book's own cover";
    ASSERT_EQ(outcome.snapshot.width, 600) << "the snapshot of the page exists";
    ASSERT_EQ(outcome.snapshot.height, 800);
    expect_frame(outcome.snapshot);
}
#endif

} // namespace
