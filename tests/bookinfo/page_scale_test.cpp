// The page in proportion to its screen: on each device screen, in English
// and in French, the fonts, the artwork, the layout, a scroll step, the
// open-with menu and a choice in it, every call compared with what the
// formulas of the 600 x 800 page give at the screen's scale (worked out in
// screen_scales.h, not taken from the program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "page_harness.h"
#include "screen_scales.h"
#include "support/quoting.h"

namespace {

using page_test::Outcome;
using page_test::Session;
using page_test::TestScreen;

std::string n(int value) { return std::to_string(value); }
std::string rect(int x, int y, int w, int h) { return n(x) + ", " + n(y) + ", " + n(w) + ", " + n(h); }
std::string bitmap(int w, int h) { return "ibitmap(" + n(w) + "x" + n(h) + "x2)"; }

struct LanguageRow {
    const char *name;
    const char *config;
    const char *block;
};

const LanguageRow languages[] = {
    {"English", "language = en\nfiletype.epub = Reader,Other Reader\n",
     "Serie : Test Series\nNumber : 3\nPublication : Test House\nDate of publication : 1999\nLanguage : en\n"},
    {"French", "language = fr\nfiletype.epub = Reader,Other Reader\n",
     "Série : Test Series\nTome : 3\nPublication : Test House\nDate de publication : 1999\nLangue : en\n"},
};

constexpr const char *description = "First paragraph of the description.\nSecond paragraph.\n";

// The page's geometry on a screen, from the measured heights.
struct Geometry {
    TestScreen screen;
    std::vector<int> h; // title, authors, detail text, description
    int margin_x, margin_y, inner_width, inner_height, cover_width, cover_height, vignette_width;
    int top_height, middle_height, lower_height, details_height;

    Geometry(const TestScreen &s, std::vector<int> heights) : screen(s), h(std::move(heights))
    {
        margin_x = s.at(25), margin_y = s.at(20);
        inner_width = s.width - 2 * margin_x, inner_height = s.height - 2 * margin_y;
        cover_width = s.at(120), cover_height = s.at(160), vignette_width = s.at(400);
        top_height = s.at(72), middle_height = s.at(82), lower_height = s.at(96);
        details_height = std::max(h[2], cover_height);
    }
    int details_x() const { return margin_x + cover_width + screen.at(12); }
    int details_width() const { return screen.width - cover_width - 2 * margin_x - screen.at(12); }
    int vignette_x() const { return screen.width / 2 - vignette_width / 2; }
    int content_height() const
    {
        return top_height + h[0] + h[1] + middle_height + details_height + lower_height + h[3];
    }

    // draw_content with the content's top at top.
    std::vector<std::string> content(int top, const char *block) const
    {
        const int title_y = top + top_height, authors_y = title_y + h[0];
        const int details_y = authors_y + h[1] + middle_height;
        const int cover_y = details_y + (details_height - cover_height) / 2;
        const int description_y = details_y + details_height + lower_height;
        const std::string x = n(margin_x);
        return {
            "DrawBitmap(" + n(vignette_x()) + ", " + n(top) + ", " + bitmap(vignette_width, top_height) + ")",
            "SetFont(" + font("Menuetscript", 64) + ", 0x000000)",
            "DrawTextRect(" + rect(margin_x, title_y, inner_width, h[0]) + ", \"The Known Book\", 2)",
            "SetFont(" + font("LiberationSerif", 30) + ", 0x000000)",
            "DrawTextRect(" + rect(margin_x, authors_y, inner_width, h[1]) + ", \"Ann Author, Bob Writer\", 2)",
            "DrawBitmap(" + n(vignette_x()) + ", " + n(authors_y + h[1]) + ", " +
                bitmap(vignette_width, middle_height) + ")",
            "SetFont(" + font("LiberationSerif", 18) + ", 0x000000)",
            "DrawBitmap(" + x + ", " + n(cover_y) + ", " + bitmap(cover_width, cover_height) + ")",
            "DrawTextRect(" + rect(details_x(), details_y, details_width(), details_height) + ", " +
                inkview::quoted(block) + ", 1)",
            "DrawBitmap(" + n(vignette_x()) + ", " + n(details_y + details_height) + ", " +
                bitmap(vignette_width, lower_height) + ")",
            "SetFont(" + font("LiberationSerif", 24) + ", 0x000000)",
            "DrawTextRect(" + rect(margin_x, description_y, inner_width, h[3]) + ", " + inkview::quoted(description) +
                ", 8)",
        };
    }

    std::string font(const char *name, int size) const
    {
        return std::string("font(\"") + name + "\"," + n(screen.at(size)) + ")";
    }

    // The frame: the strips are as thick as 16 pixels at the scale, and
    // drawn to the edges' lengths.
    std::vector<std::string> frame() const
    {
        const int w = screen.width, hh = screen.height, t = screen.at(16);
        return {"DrawBitmap(0, 0, " + bitmap(t, hh) + ")", "DrawBitmap(" + n(t) + ", 0, " + bitmap(w - 2 * t, t) + ")",
                "StretchBitmap(" + rect(w - t, 0, t, hh) + ", " + bitmap(t, hh) + ", 4)",
                "StretchBitmap(" + rect(t, hh - t, w - 2 * t, t) + ", " + bitmap(w - 2 * t, t) + ", 8)"};
    }
};

std::vector<std::string> between(const trace::Trace &trace, const std::string &from, const std::string &to)
{
    const std::size_t begin = trace.find(from);
    const std::size_t end = trace.find(to, begin);
    EXPECT_NE(begin, trace::Trace::npos) << from;
    EXPECT_NE(end, trace::Trace::npos) << to;
    if (begin == trace::Trace::npos || end == trace::Trace::npos) return {};
    return trace.texts(begin + 1, end + 1);
}

struct Case {
    TestScreen screen;
    LanguageRow language;
};

class ScaledPage : public testing::TestWithParam<Case> {};

// Composition: the six fonts at round(size * s), the four measurements at
// the scaled widths, the frame, the vignettes and the cover box at their
// scaled sizes and every box at the scaled positions.
TEST_P(ScaledPage, ComposesAtTheScreensScale)
{
    const Case &c = GetParam();
    const TestScreen &s = c.screen;
    const Outcome outcome = page_test::run(Session().on_screen(s.size()).with_config(c.language.config));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    std::vector<int> h;
    for (const trace::Line &line : outcome.trace.calls("TextRectHeight")) h.push_back(int(line.result_integer()));
    ASSERT_GE(h.size(), 4u);
    const Geometry g(s, {h.begin(), h.begin() + 4});
    const std::string language = c.language.name == std::string("French") ? "fr" : "en";
    const std::vector<trace::Line> widths = outcome.trace.calls("StringWidth");
    ASSERT_EQ(widths.size(), 1u);
    const int authors_width = int(widths[0].result_integer());
    std::vector<std::string> expected = {
        "GetCanvas() = canvas(" + s.size() + ")",
        "OpenFont(\"Menuetscript\", " + n(s.at(64)) + ", 1) = " + g.font("Menuetscript", 64),
        "OpenFont(\"Menuetscript\", " + n(s.at(44)) + ", 1) = " + g.font("Menuetscript", 44),
        "OpenFont(\"LiberationSerif\", " + n(s.at(30)) + ", 1) = " + g.font("LiberationSerif", 30),
        "OpenFont(\"LiberationSerif\", " + n(s.at(18)) + ", 1) = " + g.font("LiberationSerif", 18),
        "OpenFont(\"LiberationSerif\", " + n(s.at(24)) + ", 1) = " + g.font("LiberationSerif", 24),
        "OpenFont(\"DroidSans\", " + n(s.at(24)) + ", 1) = " + g.font("DroidSans", 24),
        "GetGlobalConfig() = config",
        "ReadString(config, \"language\", \"en\") = \"" + language + "\"",
        // Two names: the line is measured whole before it is set.
        "SetFont(" + g.font("LiberationSerif", 30) + ", 0x000000)",
        "StringWidth(\"Ann Author, Bob Writer\") = " + n(authors_width),
        "SetFont(" + g.font("Menuetscript", 64) + ", 0x000000)",
        "TextRectHeight(" + n(g.inner_width) + ", \"The Known Book\", 2) = " + n(h[0]),
        "SetFont(" + g.font("LiberationSerif", 30) + ", 0x000000)",
        "TextRectHeight(" + n(g.inner_width) + ", \"Ann Author, Bob Writer\", 2) = " + n(h[1]),
        "SetFont(" + g.font("LiberationSerif", 18) + ", 0x000000)",
        "TextRectHeight(" + n(g.details_width()) + ", " + inkview::quoted(c.language.block) + ", 1) = " + n(h[2]),
        "SetFont(" + g.font("LiberationSerif", 24) + ", 0x000000)",
        "TextRectHeight(" + n(g.inner_width) + ", " + inkview::quoted(description) + ", 8) = " + n(h[3]),
        "ClearScreen()",
        "SetClip(0, 0, " + n(s.width) + ", " + n(s.height) + ")",
    };
    for (const std::string &line : g.frame()) expected.push_back(line);
    expected.push_back("SetClip(" + rect(g.margin_x, g.margin_y, g.inner_width, g.inner_height) + ")");
    for (const std::string &line : g.content(g.margin_y, c.language.block)) expected.push_back(line);
    expected.push_back("FullUpdate()");
    EXPECT_EQ(between(outcome.trace, "-> page_event_handler(21, 0, 0)", "FullUpdate()"), expected);
}

// A scroll key moves the content up by the scaled step, dithers the
// content band and refreshes the inner rectangle; the key's release
// redraws the content in place.
TEST_P(ScaledPage, ScrollsByTheScaledStep)
{
    const Case &c = GetParam();
    const TestScreen &s = c.screen;
    const Outcome outcome =
        page_test::run(Session().on_screen(s.size()).with_config(c.language.config).with_events({"key 25"}));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    std::vector<int> h;
    for (const trace::Line &line : outcome.trace.calls("TextRectHeight")) h.push_back(int(line.result_integer()));
    ASSERT_GE(h.size(), 4u);
    const Geometry g(s, {h.begin(), h.begin() + 4});
    const int step = s.at(40), top = g.margin_y - step;
    const std::string move = n(s.width) + ", " + n(s.height / 2 - step);
    EXPECT_EQ(between(outcome.trace, "-> page_event_handler(25, 25, 0)",
                      "SendEvent(page_event_handler, 29, " + n(s.width) + ", " + n(s.height / 2) + ")"),
              (std::vector<std::string>{
                  "GetEventHandler() = page_event_handler", "SendEvent(page_event_handler, 31, " + move + ")",
                  "GetEventHandler() = page_event_handler",
                  "SendEvent(page_event_handler, 29, " + n(s.width) + ", " + n(s.height / 2) + ")"}));
    std::vector<std::string> expected = {"ClearScreen()"};
    for (const std::string &line : g.content(top, c.language.block)) expected.push_back(line);
    expected.push_back("DitherArea(" + rect(g.margin_x, top, g.inner_width, g.content_height()) + ", 2, 0)");
    expected.push_back("PartialUpdate(" + rect(g.margin_x, g.margin_y, g.inner_width, g.inner_height) + ")");
    EXPECT_EQ(between(outcome.trace, "-> page_event_handler(31, " + move + ")",
                      "PartialUpdate(" + rect(g.margin_x, g.margin_y, g.inner_width, g.inner_height) + ")"),
              expected);
}

// A tap in the centre opens the menu: its box from the measured entries
// plus the scaled paddings, centred; a tap on its second row, where it is
// drawn, inverts that row and opens that application.
TEST_P(ScaledPage, OpensTheMenuAndHitsItsRows)
{
    const Case &c = GetParam();
    const TestScreen &s = c.screen;
    const std::string centre = n(s.width / 2) + " " + n(s.height / 2);
    const Outcome first =
        page_test::run(Session().on_screen(s.size()).with_config(c.language.config).with_events({"tap " + centre}));
    ASSERT_EQ(first.exit_status, 0) << first.err;
    const std::size_t show = first.trace.find("-> menu_event_handler(23, 0, 0)");
    ASSERT_NE(show, trace::Trace::npos);
    int widest = 0, tallest = 0;
    for (const trace::Line &line : first.trace.calls("StringWidth", show))
        widest = std::max(widest, int(line.result_integer()));
    const int width = widest + s.at(40);
    for (const trace::Line &line : first.trace.calls("TextRectHeight", show)) {
        EXPECT_EQ(line.integer(0), width) << line.text;
        tallest = std::max(tallest, int(line.result_integer()));
    }
    const int row = tallest + s.at(20), height = 2 * row;
    const int left = s.width / 2 - width / 2, top = s.height / 2 - height / 2;
    const std::string font = "font(\"DroidSans\"," + n(s.at(24)) + ")";
    const std::vector<std::string> box = {
        "FillArea(" + rect(left, top, width, height) + ", 0xFFFFFF)",
        "DrawRect(" + rect(left, top, width, height) + ", 0x000000)",
        "SetFont(" + font + ", 0x000000)",
        "DrawTextRect(" + rect(left, top + (row - tallest) / 2, width, tallest) + ", \"Reader\", 2)",
        "DrawLine(" + rect(left, top, left + width, top) + ", 0x000000)",
        "DrawTextRect(" + rect(left, top + row + (row - tallest) / 2, width, tallest) + ", \"Other Reader\", 2)",
        "DrawLine(" + rect(left, top + row, left + width, top + row) + ", 0x000000)",
        "PartialUpdate(" + rect(left, top, width, height) + ")",
    };
    const std::vector<std::string> drawn = between(first.trace, "SetFont(" + font + ", 0x000000)",
                                                   "PartialUpdate(" + rect(left, top, width, height) + ")");
    ASSERT_GE(drawn.size(), box.size());
    EXPECT_EQ(std::vector<std::string>(drawn.end() - long(box.size()), drawn.end()), box);

    // The second row's last pixel line and the box's right bound.
    const std::string at = n(left + width / 2 + width / 2) + " " + n(top + 2 * row - 1);
    const Outcome chosen = page_test::run(
        Session().on_screen(s.size()).with_config(c.language.config).with_events({"tap " + centre, "tap " + at}));
    ASSERT_EQ(chosen.exit_status, 0) << chosen.err;
    const std::string second = rect(left, top + row, width, row);
    EXPECT_NE(chosen.trace.find("InvertArea(" + second + ")"), trace::Trace::npos);
    EXPECT_NE(chosen.trace.find("SetFileHandler(\"/books/known book.epub\", \"Other Reader\")"), trace::Trace::npos);
}

// A pixel-by-pixel comparison of two pages of one size.
struct Likeness {
    double mean_difference; // in gray levels, 0 to 255
    double far_apart;       // the share of pixels more than half the range apart
};

Likeness compare(const page_test::Image &a, const page_test::Image &b)
{
    double total = 0;
    long far = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const int d = std::abs(int(a.at(x, y)) - int(b.at(x, y)));
            total += d;
            far += d > 128;
        }
    const double pixels = double(a.width) * a.height;
    return {total / pixels, double(far) / pixels};
}

// The page reduced by two in both directions, each pixel the mean of four.
page_test::Image halved(const page_test::Image &image)
{
    page_test::Image half;
    half.width = image.width / 2, half.height = image.height / 2;
    for (int y = 0; y < half.height; ++y)
        for (int x = 0; x < half.width; ++x) {
            const int sum = image.at(2 * x, 2 * y) + image.at(2 * x + 1, 2 * y) + image.at(2 * x, 2 * y + 1) +
                            image.at(2 * x + 1, 2 * y + 1);
            half.pixels.push_back(std::uint8_t((sum + 2) / 4));
        }
    return half;
}

// At 1200 x 1600 (scale 2) the page is the 600 x 800 page drawn twice as
// large: reduced 2 x 2 it matches the 600 x 800 page but for the edges of
// letters and lines, which each size sets on its own pixel grid (glyphs
// rasterized at twice the size, artwork drawn for the scale rather than
// enlarged, and the lines of text, whose heights the fonts round at each
// size, drifting by a pixel or two down a block). Tolerance: a mean
// difference under 10 gray levels and under 2.5 % of the pixels more than
// half the gray range apart (measured: 7.5 and 1.6 %). The 600 x 800
// layout left at its pixel sizes on the large screen is far outside it,
// and so is the 600 x 800 page moved down by two pixels (15 and 5.8 %).
TEST(ScaledPageReduced, LooksLikeThe600x800Page)
{
    const Outcome small = page_test::run(Session().with_snapshot());
    const Outcome large = page_test::run(Session().on_screen("1200x1600").with_snapshot());
    ASSERT_EQ(small.exit_status, 0) << small.err;
    ASSERT_EQ(large.exit_status, 0) << large.err;
    ASSERT_EQ(large.snapshot.width, 1200);
    ASSERT_EQ(large.snapshot.height, 1600);
    const page_test::Image reduced = halved(large.snapshot);
    const Likeness likeness = compare(reduced, small.snapshot);
    EXPECT_LT(likeness.mean_difference, 10.0);
    EXPECT_LT(likeness.far_apart, 0.025);
    // The comparison sees a layout two pixels off as out of tolerance.
    page_test::Image shifted = small.snapshot;
    for (int y = shifted.height - 1; y >= 2; --y)
        for (int x = 0; x < shifted.width; ++x)
            shifted.pixels[std::size_t(y) * std::size_t(shifted.width) + std::size_t(x)] = small.snapshot.at(x, y - 2);
    const Likeness off = compare(shifted, small.snapshot);
    EXPECT_TRUE(off.mean_difference >= 10.0 && off.far_apart >= 0.025) << off.mean_difference << " " << off.far_apart;
    std::printf("reduced 1200 x 1600 against 600 x 800: mean difference %.2f, far apart %.3f %%; "
                "shifted by two: %.2f, %.3f %%\n",
                likeness.mean_difference, 100 * likeness.far_apart, off.mean_difference, 100 * off.far_apart);
}

class ScaledEvents : public testing::TestWithParam<TestScreen> {};

// The drag threshold, the close corner and the centre square are lengths
// of the page too: a move one pixel short of round(40 s) from the anchor
// does nothing and one of round(40 s) scrolls by it; the corner is
// round(50 s) pixels square; the centre square reaches round(50 s) pixels
// from the centre, bounds included.
TEST_P(ScaledEvents, ThresholdCornerAndCentreFollowTheScale)
{
    const TestScreen &s = GetParam();
    const int threshold = s.at(40), corner = s.at(50), reach = s.at(50);
    const int cx = s.width / 2, cy = s.height / 2, y = s.height / 2;
    const auto run = [&s](std::vector<std::string> events) {
        Outcome outcome = page_test::run(Session().on_screen(s.size()).with_events(std::move(events)));
        EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
        return outcome;
    };
    const auto after = [](const Outcome &outcome, const std::string &event) {
        const std::size_t at = outcome.trace.find(event);
        EXPECT_NE(at, trace::Trace::npos) << event;
        std::size_t end = at + 1;
        while (end < outcome.trace.size() && !outcome.trace[end].event) ++end;
        return outcome.trace.texts(at + 1, end);
    };
    const std::string x = n(s.width - corner - 1);

    const Outcome short_move = run({"press " + x + " " + n(y), "move " + x + " " + n(y - threshold + 1)});
    EXPECT_TRUE(after(short_move, "-> page_event_handler(31, " + x + ", " + n(y - threshold + 1) + ")").empty());
    const Outcome long_move = run({"press " + x + " " + n(y), "move " + x + " " + n(y - threshold)});
    const std::vector<std::string> moved =
        after(long_move, "-> page_event_handler(31, " + x + ", " + n(y - threshold) + ")");
    ASSERT_GE(moved.size(), 2u);
    EXPECT_EQ(moved[0], "ClearScreen()");
    const std::string top_vignette = "DrawBitmap(" + n(s.width / 2 - s.at(400) / 2) + ", " + n(s.at(20) - threshold) +
                                     ", " + bitmap(s.at(400), s.at(72)) + ")";
    EXPECT_EQ(moved[1], top_vignette);

    const Outcome in_corner = run({"press " + n(corner - 1) + " " + n(corner - 1)});
    EXPECT_EQ(after(in_corner, "-> page_event_handler(30, " + n(corner - 1) + ", " + n(corner - 1) + ")"),
              std::vector<std::string>{"CloseApp()"});
    for (const std::string &press : {n(corner) + " " + n(corner - 1), n(corner - 1) + " " + n(corner)}) {
        const Outcome outside = run({"press " + press});
        const std::string comma = press.substr(0, press.find(' ')) + ", " + press.substr(press.find(' ') + 1);
        EXPECT_TRUE(after(outside, "-> page_event_handler(30, " + comma + ")").empty()) << press;
    }

    const Outcome on_bound = run({"release " + n(cx + reach) + " " + n(cy - reach)});
    EXPECT_NE(on_bound.trace.find("SetEventHandler(menu_event_handler)"), trace::Trace::npos);
    const Outcome beyond = run({"release " + n(cx + reach + 1) + " " + n(cy - reach)});
    EXPECT_EQ(beyond.trace.find("SetEventHandler(menu_event_handler)"), trace::Trace::npos);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaledEvents, testing::ValuesIn(page_test::device_screens),
                         [](const auto &test) { return std::string(test.param.name); });

struct CoverRow {
    const char *name;
    TestScreen screen;
    bool own_cover;     // the book has a cover of its own (else the placeholder)
    bool fetched_again; // asked for again into the scaled box
};

class ScaledCover : public testing::TestWithParam<CoverRow> {};

// Loading fetched the cover into the 120 x 160 box; on a larger screen a
// book with a cover has it fetched again into round(120 s) x round(160 s)
// when the page is composed, before anything is measured. The placeholder
// is drawn for the scale and is not fetched; at 600 x 800 nothing is.
TEST_P(ScaledCover, FetchedIntoTheScaledBox)
{
    const CoverRow &row = GetParam();
    const TestScreen &s = row.screen;
    Session session = Session().on_screen(s.size());
    if (row.own_cover) session.with_setup([] { page_test::set_cover(100, 150); });
    const Outcome outcome = page_test::run(session);
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::vector<trace::Line> fetched = outcome.trace.calls("GetBookCover");
    if (!row.fetched_again) {
        EXPECT_TRUE(fetched.empty()) << fetched.front().text;
        return;
    }
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].text.rfind(
                  "GetBookCover(\"/books/known book.epub\", " + n(s.at(120)) + ", " + n(s.at(160)) + ")", 0),
              0u)
        << fetched[0].text;
    EXPECT_LT(outcome.trace.find(fetched[0].text), outcome.trace.find_name("TextRectHeight"));
}

INSTANTIATE_TEST_SUITE_P(Covers, ScaledCover,
                         testing::Values(CoverRow{"OwnCoverAt600x800", page_test::device_screens[0], true, false},
                                         CoverRow{"OwnCoverAt1072x1448", page_test::device_screens[2], true, true},
                                         CoverRow{"OwnCoverAt1404x1872", page_test::device_screens[5], true, true},
                                         CoverRow{"PlaceholderAt1404x1872", page_test::device_screens[5], false,
                                                  false}),
                         [](const auto &test) { return std::string(test.param.name); });

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    std::vector<TestScreen> screens = page_test::device_screens;
    // A landscape screen: the scale follows its height, the page stays
    // centred across its width.
    screens.push_back({"Landscape1448x1072", 1448, 1072});
    for (const TestScreen &screen : screens)
        for (const LanguageRow &language : languages) cases.push_back({screen, language});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, ScaledPage, testing::ValuesIn(all_cases()), [](const auto &test) {
    return std::string(test.param.screen.name) + test.param.language.name;
});

} // namespace
