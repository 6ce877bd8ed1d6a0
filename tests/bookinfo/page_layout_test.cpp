// Composition of the information page: the fonts, the detail block in
// English and French, the one measurement of each block, the layout, the
// frame and the drawing order, read from the host library's call trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bookinfo.h"
#include "page_harness.h"
#include "support/quoting.h"

namespace {

using page_test::Outcome;
using page_test::Session;

// One line for each of the five detail fields that fill_known_book sets; the other six are
// expected to leave no trace.
constexpr const char *known_french_block =
    "Série : Test Series\nTome : 3\nPublication : Test House\nDate de publication : 1999\nLangue : en\n";
// This is the text put in DescriptionText. The raw description in the metadata differs from it, so
// a page that drew the wrong one would fail the comparison.
constexpr const char *known_description = "First paragraph of the description.\nSecond paragraph.\n";

// The four measurements of composition, in order: title, authors, detail
// text, description.
std::vector<int> measured_heights(const trace::Trace &trace)
{
    // The results keep the order of the calls, so callers can index them: 0 is the title, 1 the
    // authors, 2 the detail text and 3 the description.
    std::vector<int> heights;
    for (const trace::Line &line : trace.calls("TextRectHeight")) heights.push_back(int(line.result_integer()));
    return heights;
}

// The trace from the initialisation event up to the full update.
std::vector<std::string> composition(const Outcome &outcome)
{
    // The event line itself is left out and the update is kept: the range runs from start + 1 up
    // to, but not including, end + 1. The checks are EXPECT because a function that returns a
    // value cannot use ASSERT.
    const std::size_t start = outcome.trace.find("-> page_event_handler(21, 0, 0)");
    const std::size_t end = outcome.trace.find("FullUpdate()", start);
    EXPECT_NE(start, trace::Trace::npos);
    EXPECT_NE(end, trace::Trace::npos);
    return outcome.trace.texts(start + 1, end + 1);
}

// For trace arguments that are quoted strings; at() throws when the call has fewer arguments than
// the test assumes.
std::string argument(const trace::Line &line, std::size_t i) { return trace::unquote(line.arguments.at(i)); }

// The numbers follow from the screen size. The inner rectangle is 50 narrower and 40 lower than
// the screen, the detail text loses another 132 for the 120 pixel cover and a gap of 12, and the
// 400 pixel vignettes are centred. For 1072 x 1448 that gives 1022, 1408, 1022 - 132 = 890 and
// (1072 - 400) / 2 = 336.
struct ScreenRow {
    const char *name;
    const char *screen;
    int inner_width, detail_width, vignette_x, inner_height;
    std::vector<std::string> frame; // the frame's calls
};

class PageComposition : public testing::TestWithParam<ScreenRow> {};

// The whole call sequence of the first event for the known book, with the
// heights the library measured put where the layout needs them.
TEST_P(PageComposition, CallsAndCoordinatesOfTheKnownBook)
{
    const ScreenRow &row = GetParam();
    const Outcome outcome = page_test::run(Session().on_screen(row.screen));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::vector<int> h = measured_heights(outcome.trace);
    ASSERT_EQ(h.size(), 4u);
    const int inner = row.inner_width;
    const int details_height = std::max(h[2], 160);
    const int authors_y = 92 + h[0];
    const int details_y = authors_y + h[1] + 82;
    const int cover_y = details_y + (details_height - 160) / 2;
    const int description_y = details_y + details_height + 96;
    const std::string size = std::string(row.screen).empty() ? "600x800" : row.screen;
    const std::string x = std::to_string(row.vignette_x);
    const std::vector<trace::Line> widths = outcome.trace.calls("StringWidth");
    ASSERT_EQ(widths.size(), 1u);
    const long long authors_width = widths[0].result_integer();
    std::vector<std::string> expected = {
        "GetCanvas() = canvas(" + size + ")",
        "OpenFont(\"Menuetscript\", 64, 1) = font(\"Menuetscript\",64)",
        "OpenFont(\"Menuetscript\", 44, 1) = font(\"Menuetscript\",44)",
        "OpenFont(\"LiberationSerif\", 30, 1) = font(\"LiberationSerif\",30)",
        "OpenFont(\"LiberationSerif\", 18, 1) = font(\"LiberationSerif\",18)",
        "OpenFont(\"LiberationSerif\", 24, 1) = font(\"LiberationSerif\",24)",
        "OpenFont(\"DroidSans\", 24, 1) = font(\"DroidSans\",24)",
        "GetGlobalConfig() = config",
        "ReadString(config, \"language\", \"en\") = \"fr\"",
        // Two names: the line is measured whole before it is set.
        "SetFont(font(\"LiberationSerif\",30), 0x000000)",
        "StringWidth(\"Ann Author, Bob Writer\") = " + std::to_string(authors_width),
        "SetFont(font(\"Menuetscript\",64), 0x000000)",
        "TextRectHeight(" + std::to_string(inner) + ", \"The Known Book\", 2) = " + std::to_string(h[0]),
        "SetFont(font(\"LiberationSerif\",30), 0x000000)",
        "TextRectHeight(" + std::to_string(inner) + ", \"Ann Author, Bob Writer\", 2) = " + std::to_string(h[1]),
        "SetFont(font(\"LiberationSerif\",18), 0x000000)",
        "TextRectHeight(" + std::to_string(row.detail_width) + ", " + inkview::quoted(known_french_block) +
            ", 1) = " + std::to_string(h[2]),
        "SetFont(font(\"LiberationSerif\",24), 0x000000)",
        "TextRectHeight(" + std::to_string(inner) + ", " + inkview::quoted(known_description) +
            ", 8) = " + std::to_string(h[3]),
        "ClearScreen()",
        "SetClip(0, 0, " + std::to_string(inner + 50) + ", " + std::to_string(row.inner_height + 40) + ")",
    };
    expected.insert(expected.end(), row.frame.begin(), row.frame.end());
    const std::vector<std::string> content = {
        "SetClip(25, 20, " + std::to_string(inner) + ", " + std::to_string(row.inner_height) + ")",
        "DrawBitmap(" + x + ", 20, ibitmap(400x72x2))",
        "SetFont(font(\"Menuetscript\",64), 0x000000)",
        "DrawTextRect(25, 92, " + std::to_string(inner) + ", " + std::to_string(h[0]) + ", \"The Known Book\", 2)",
        "SetFont(font(\"LiberationSerif\",30), 0x000000)",
        "DrawTextRect(25, " + std::to_string(authors_y) + ", " + std::to_string(inner) + ", " + std::to_string(h[1]) +
            ", \"Ann Author, Bob Writer\", 2)",
        "DrawBitmap(" + x + ", " + std::to_string(authors_y + h[1]) + ", ibitmap(400x82x2))",
        "SetFont(font(\"LiberationSerif\",18), 0x000000)",
        "DrawBitmap(25, " + std::to_string(cover_y) + ", ibitmap(120x160x2))",
        "DrawTextRect(157, " + std::to_string(details_y) + ", " + std::to_string(row.detail_width) + ", " +
            std::to_string(details_height) + ", " + inkview::quoted(known_french_block) + ", 1)",
        "DrawBitmap(" + x + ", " + std::to_string(details_y + details_height) + ", ibitmap(400x96x2))",
        "SetFont(font(\"LiberationSerif\",24), 0x000000)",
        "DrawTextRect(25, " + std::to_string(description_y) + ", " + std::to_string(inner) + ", " +
            std::to_string(h[3]) + ", " + inkview::quoted(known_description) + ", 8)",
        "FullUpdate()",
    };
    expected.insert(expected.end(), content.begin(), content.end());
    EXPECT_EQ(composition(outcome), expected);
}

// On the screen the strips were drawn for, one of each closes the frame.
// (Larger screens: page_scale_test.cpp.)
INSTANTIATE_TEST_SUITE_P(Screens, PageComposition,
                         testing::Values(ScreenRow{"Default600x800",
                                                   "",
                                                   550,
                                                   418,
                                                   100,
                                                   760,
                                                   {"DrawBitmap(0, 0, ibitmap(16x800x2))",
                                                    "DrawBitmap(16, 0, ibitmap(568x16x2))",
                                                    "StretchBitmap(584, 0, 16, 800, ibitmap(16x800x2), 4)",
                                                    "StretchBitmap(16, 784, 568, 16, ibitmap(568x16x2), 8)"}}),
                         [](const auto &test) { return std::string(test.param.name); });

// A rectangle in screen pixels.
struct Rect {
    // The right and bottom ends are exclusive: a strip at x 0 with width 16 covers columns 0 to
    // 15, and column 16 belongs to its neighbour.
    int x, y, width, height;
    bool covers(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    Rect within(const Rect &clip) const
    {
        // Rectangles that do not meet give a width or height of 0, which covers no pixel. For
        // example, a strip at x 584, 568 wide, under a clip from 16 to 1056 keeps left 584 and
        // right min(1152, 1056), so 472 columns remain.
        const int left = std::max(x, clip.x), top = std::max(y, clip.y);
        const int right = std::min(x + width, clip.x + clip.width), bottom = std::min(y + height, clip.y + clip.height);
        return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
    }
};

// One copy of a strip: where the call put it, and what the clip let through.
struct Copy {
    // The placed rectangle serves the checks on size, position and order; the shown one serves
    // those on what is visible.
    Rect placed, shown;
};

// Fits the calls whose first four arguments are x, y, width and height, such as SetClip and
// StretchBitmap.
Rect integers(const trace::Line &line)
{
    return {int(line.integer(0)), int(line.integer(1)), int(line.integer(2)), int(line.integer(3))};
}

// Reads the bitmap's size from the trace's "ibitmap(WxHxD)".
Rect drawn_bitmap(const trace::Line &line)
{
    // DrawBitmap carries no size of its own, so it comes from the bitmap's description. If that
    // does not match, the failure is recorded and the sizes that could not be read stay 0.
    const std::string &bitmap = line.arguments.at(2);
    int width = 0, height = 0, depth = 0;
    EXPECT_EQ(std::sscanf(bitmap.c_str(), "ibitmap(%dx%dx%d)", &width, &height, &depth), 3) << line.text;
    return {int(line.integer(0)), int(line.integer(1)), width, height};
}

// The frame's copies: everything drawn from the clip to the whole screen up
// to the clip to the inner rectangle, under the clips set in between.
std::vector<Copy> frame_copies(const Outcome &outcome, const Rect &screen)
{
    std::vector<Copy> copies;
    const std::string full_clip =
        "SetClip(0, 0, " + std::to_string(screen.width) + ", " + std::to_string(screen.height) + ")";
    const std::size_t begin = outcome.trace.find(full_clip);
    const std::size_t end = outcome.trace.find_name("DrawTextRect", begin);
    EXPECT_NE(begin, trace::Trace::npos) << full_clip;
    EXPECT_NE(end, trace::Trace::npos);
    if (begin == trace::Trace::npos || end == trace::Trace::npos) return copies;
    Rect clip = screen;
    for (std::size_t i = begin + 1; i < end; ++i) {
        const trace::Line &line = outcome.trace[i];
        if (line.name == "SetClip") {
            if (line.integer(1) > 0) break; // the inner rectangle: the content follows
            clip = integers(line).within(screen);
        } else if (line.name == "DrawBitmap" || line.name == "StretchBitmap") {
            const Rect placed = line.name == "DrawBitmap" ? drawn_bitmap(line) : integers(line);
            copies.push_back({placed, placed.within(clip)});
        } else {
            ADD_FAILURE() << "unexpected call in the frame: " << line.text;
        }
    }
    return copies;
}

// Looks at the clipped part of each copy, so a pixel under a strip that the clip cut away counts
// as open.
bool covered(const std::vector<Copy> &copies, int x, int y)
{
    for (const Copy &copy : copies)
        if (copy.shown.covers(x, y)) return true;
    return false;
}

struct FrameRow {
    const char *name;
    int width, height;
};

// Checks the frame by its geometry rather than by literal calls, so that it can run on many screen
// sizes without a list of expected calls for each.
class FrameOnScreen : public testing::TestWithParam<FrameRow> {};

// The frame closes on every screen: each pixel row of the side bands and
// each pixel column of the top and bottom bands (between the sides) is
// drawn, one strip to an edge, in the fixed order of edges, and the top and
// bottom strips never reach into the side bands. A strip keeps its own
// length on an edge no longer than it and takes the edge's on a longer one.
TEST_P(FrameOnScreen, Closes)
{
    const FrameRow &row = GetParam();
    const std::string size = std::to_string(row.width) + "x" + std::to_string(row.height);
    const Outcome outcome = page_test::run(Session().on_screen(size));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::vector<Copy> copies = frame_copies(outcome, {0, 0, row.width, row.height});
    ASSERT_FALSE(copies.empty());
    // The strips' thickness: 16 pixels at the screen's scale.
    const double scale = std::max(1.0, std::min(row.width / 600.0, row.height / 800.0));
    const int t = int(std::lround(16 * scale));
    int open_rows = 0, open_columns = 0;
    for (int y = 0; y < row.height; ++y)
        for (const int x : {0, t - 1, row.width - t, row.width - 1})
            if (!covered(copies, x, y)) ++open_rows;
    for (int x = t; x < row.width - t; ++x)
        for (const int y : {0, t - 1, row.height - t, row.height - 1})
            if (!covered(copies, x, y)) ++open_columns;
    EXPECT_EQ(open_rows, 0);
    EXPECT_EQ(open_columns, 0);
    // Left side, top, right side, bottom, one strip each: at scale 1 the
    // stored strips, lengthened for a longer edge; at a larger scale drawn
    // to the edge's length.
    const bool stored = scale == 1;
    const int side_length = stored ? std::max(800, row.height) : row.height;
    const int top_length = stored ? std::max(568, row.width - 32) : row.width - 2 * t;
    std::string order;
    for (const Copy &copy : copies) {
        const Rect &placed = copy.placed;
        const bool side = placed.width == t && placed.height == side_length;
        EXPECT_TRUE(side || (placed.width == top_length && placed.height == t)) << placed.width << "x" << placed.height;
        EXPECT_EQ(side ? placed.y : placed.x, side ? 0 : t);
        if (!side) {
            EXPECT_GE(copy.shown.x, t);
            EXPECT_LE(copy.shown.x + copy.shown.width, row.width - t);
        }
        order += side ? (placed.x == 0 ? 'L' : 'R') : (placed.y == 0 ? 'T' : 'B');
    }
    EXPECT_EQ(order, "LTRB");
}

INSTANTIATE_TEST_SUITE_P(Screens, FrameOnScreen,
                         testing::Values(FrameRow{"Default600x800", 600, 800}, FrameRow{"Smaller480x640", 480, 640},
                                         FrameRow{"Device758x1024", 758, 1024}, FrameRow{"Device1072x1448", 1072, 1448},
                                         FrameRow{"ExactMultiples1168x1600", 1168, 1600},
                                         FrameRow{"Landscape1448x1072", 1448, 1072},
                                         FrameRow{"Device1404x1872", 1404, 1872},
                                         FrameRow{"OtherScale700x800", 700, 800},
                                         FrameRow{"OtherScale1000x1400", 1000, 1400}),
                         [](const auto &test) { return std::string(test.param.name); });

// The font is written as the trace prints it, so it can be placed in the expected SetFont line
// unchanged.
struct TitleRow {
    const char *name;
    std::string title;
    const char *font;
};

class TitleFont : public testing::TestWithParam<TitleRow> {};

std::string times(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
}

// The face is chosen by the title's length in characters as a reader counts
// them, for the measurement and for the drawing alike: an ASCII title by
// its bytes.
TEST_P(TitleFont, ChosenByLengthInCharacters)
{
    const TitleRow &row = GetParam();
    const Outcome outcome =
        page_test::run(Session().with_setup([&row] { page_test::set_text(BookMetadata.title, row.title); }));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const std::string set_font = std::string("SetFont(") + row.font + ", 0x000000)";
    const std::size_t measured = outcome.trace.find_name("TextRectHeight");
    const std::size_t drawn = outcome.trace.find_name("DrawTextRect");
    ASSERT_NE(drawn, trace::Trace::npos);
    EXPECT_EQ(outcome.trace[measured - 1].text, set_font);
    EXPECT_EQ(outcome.trace[drawn - 1].text, set_font);
    EXPECT_EQ(argument(outcome.trace[drawn], 4), row.title);
}

INSTANTIATE_TEST_SUITE_P(
    Titles, TitleFont,
    testing::Values(TitleRow{"NineteenBytes", "A title of 19 bytes", "font(\"Menuetscript\",64)"},
                    TitleRow{"TwentyBytes", "A title of 20 bytes!", "font(\"Menuetscript\",44)"},
                    TitleRow{"TenTwoByteCharacters", "éééééééééé", "font(\"Menuetscript\",64)"},
                    TitleRow{"CyrillicElevenLettersTwentyOneBytes", "Тихий берег", "font(\"Menuetscript\",64)"},
                    TitleRow{"CyrillicNineteenCharacters", "Тихий берег у морей", "font(\"Menuetscript\",64)"},
                    TitleRow{"CyrillicTwentyCharacters", "Тихий берег у морей!", "font(\"Menuetscript\",44)"},
                    TitleRow{"GreekNineteenLetters", "Η ήσυχη ακτή ξανά ω", "font(\"Menuetscript\",64)"},
                    TitleRow{"CjkNineteen", times("\xe6\xb5\xb7", 19), "font(\"Menuetscript\",64)"},
                    TitleRow{"CjkTwenty", times("\xe6\xb5\xb7", 20), "font(\"Menuetscript\",44)"},
                    // e and a combining acute accent: one character each.
                    TitleRow{"NineteenCombiningSequences", times("e\xcc\x81", 19), "font(\"Menuetscript\",64)"},
                    TitleRow{"TwentyCombiningSequences", times("e\xcc\x81", 20), "font(\"Menuetscript\",44)"},
                    // A flag is two regional indicators, one character.
                    TitleRow{"NineteenFlags", times("\xf0\x9f\x87\xa8\xf0\x9f\x87\xbf", 19),
                             "font(\"Menuetscript\",64)"},
                    TitleRow{"NotUtf8NineteenBytes", std::string(19, '\xff'), "font(\"Menuetscript\",64)"},
                    TitleRow{"NotUtf8TwentyBytes", std::string(20, '\xff'), "font(\"Menuetscript\",44)"},
                    TitleRow{"NineTwoBytesAndOne", "ééééééééé!", "font(\"Menuetscript\",64)"},
                    TitleRow{"Empty", "", "font(\"Menuetscript\",64)"}),
    [](const auto &test) { return std::string(test.param.name); });

// The author line as measured and drawn: a line that fits, or one name,
// is set as it is; in a longer one every name that fits on a line alone
// has no-break spaces, so that the lines break between names only.
struct AuthorsRow {
    const char *name;
    const char *authors;
    std::string drawn;
    std::size_t widths_measured;
};

constexpr const char *nbsp = "\xc2\xa0";

const AuthorsRow authors_rows[] = {
    {"one name", "Ann Author", "Ann Author", 0},
    {"one name wider than the line",
     "Maximilian Alexander Friedrich Wilhelm von Hohenzollern-Sigmaringen und Rheinfelden",
     "Maximilian Alexander Friedrich Wilhelm von Hohenzollern-Sigmaringen und Rheinfelden", 0},
    {"two names on one line", "Ann Author, Bob Writer", "Ann Author, Bob Writer", 1},
    {"names over two lines", "María José García Fernández, Farah Haddad Al-Rashid, Jean-Baptiste Poquelin",
     std::string("María") + nbsp + "José" + nbsp + "García" + nbsp + "Fernández, Farah" + nbsp + "Haddad" + nbsp +
         "Al-Rashid, Jean-Baptiste" + nbsp + "Poquelin",
     4},
    {"a name wider than the line keeps its spaces",
     "Ann Author, Maximilian Alexander Friedrich Wilhelm von Hohenzollern-Sigmaringen und Rheinfelden",
     std::string("Ann") + nbsp +
         "Author, Maximilian Alexander Friedrich Wilhelm von Hohenzollern-Sigmaringen und Rheinfelden",
     3},
};

TEST(AuthorsLine, NamesStayWhole)
{
    for (const AuthorsRow &row : authors_rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome =
            page_test::run(Session().with_setup([&row] { page_test::set_text(BookMetadata.authors, row.authors); }));
        ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
        const std::vector<trace::Line> measured = outcome.trace.calls("TextRectHeight");
        const std::vector<trace::Line> drawn = outcome.trace.calls("DrawTextRect");
        ASSERT_EQ(measured.size(), 4u);
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(argument(measured[1], 1), row.drawn);
        EXPECT_EQ(argument(drawn[1], 4), row.drawn);
        EXPECT_EQ(outcome.trace.calls("StringWidth").size(), row.widths_measured);
    }
}

// The detail block as measured: the text of the third measurement.
std::string measured_block(const Outcome &outcome)
{
    // The text is argument 1, after the width. With fewer than three measurements the failure is
    // recorded and an empty block returned, so that the index stays in range.
    const std::vector<trace::Line> calls = outcome.trace.calls("TextRectHeight");
    EXPECT_EQ(calls.size(), 4u);
    return calls.size() > 2 ? argument(calls[2], 1) : "";
}

// Sets all eleven detail fields, in the order of the expected lines. Every value is different, so
// a label paired with the wrong field shows in the comparison. The book's own language, set here,
// has no bearing on the language of the labels, which comes from the configuration.
void fill_all_details()
{
    page_test::set_text(BookMetadata.series, "S");
    page_test::set_text(BookMetadata.series_index, "2");
    page_test::set_text(BookMetadata.translators, "T1, T2");
    page_test::set_text(BookMetadata.illustrators, "I");
    page_test::set_text(BookMetadata.publisher, "P");
    page_test::set_text(BookMetadata.date, "1871");
    page_test::set_text(BookMetadata.rights, "R");
    page_test::set_text(BookMetadata.source, "So");
    page_test::set_text(BookMetadata.subjects, "A, B");
    page_test::set_text(BookMetadata.isbn, "978-3");
    page_test::set_text(BookMetadata.language, "fr");
}

// Both blocks hold the same values in the same order and differ only in labels, some of which,
// such as Publication and ISBN, are alike in the two languages.
constexpr const char *all_english = "Serie : S\nNumber : 2\nTranslator : T1, T2\nIllustrator : I\nPublication : P\n"
                                    "Date of publication : 1871\nRights : R\nSource : So\nSubject(s) : A, B\n"
                                    "ISBN : 978-3\nLanguage : fr\n";
constexpr const char *all_french = "Série : S\nTome : 2\nTraduction : T1, T2\nIllustration : I\nPublication : P\n"
                                   "Date de publication : 1871\nMention légale : R\nSource : So\nThème(s) : A, B\n"
                                   "ISBN : 978-3\nLangue : fr\n";

// The configuration is the complete text of the device's file, so a row can leave the language key
// out altogether.
struct LabelRow {
    const char *name;
    std::string config;
    const char *block;
};

class DetailLabels : public testing::TestWithParam<LabelRow> {};

// Only "fr" exactly gives the French labels; every line is the label, " : ",
// the field and a newline, in the fixed order.
TEST_P(DetailLabels, FollowTheConfiguredLanguage)
{
    const LabelRow &row = GetParam();
    const Outcome outcome = page_test::run(Session().with_config(row.config).with_setup(fill_all_details));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(measured_block(outcome), row.block);
    const std::size_t drawn = outcome.trace.calls("DrawTextRect").size();
    // Title, authors, details and description make four drawn texts, with the details at index 2.
    // The drawn block has to equal the measured one, or the height reserved for it would belong to
    // another text.
    ASSERT_EQ(drawn, 4u);
    EXPECT_EQ(argument(outcome.trace.calls("DrawTextRect")[2], 4), row.block);
}

INSTANTIATE_TEST_SUITE_P(Languages, DetailLabels,
                         testing::Values(LabelRow{"French", "language = fr\n", all_french},
                                         LabelRow{"English", "language = en\n", all_english},
                                         LabelRow{"CapitalLetters", "language = FR\n", all_english},
                                         LabelRow{"FrenchWithRegion", "language = fr_FR\n", all_english},
                                         LabelRow{"EmptyValue", "language =\n", all_english},
                                         LabelRow{"MissingKey", "filetype.epub = Reader\n", all_english}),
                         [](const auto &test) { return std::string(test.param.name); });

// The setup is a std::function so that a row can name an existing helper or bring a small closure
// of its own.
struct EmptyFieldRow {
    const char *name;
    std::function<void()> setup;
    const char *block;
};

class EmptyFields : public testing::TestWithParam<EmptyFieldRow> {};

// An empty field gives no line; with no details at all the block is empty
// and the text box takes the cover's height.
TEST_P(EmptyFields, GiveNoLine)
{
    const EmptyFieldRow &row = GetParam();
    const Outcome outcome = page_test::run(Session().with_config("language = en\n").with_setup(row.setup));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_EQ(measured_block(outcome), row.block);
    const std::vector<trace::Line> drawn = outcome.trace.calls("DrawTextRect");
    ASSERT_EQ(drawn.size(), 4u);
    // Without text the 160 pixel placeholder cover alone decides the height. In the other rows the
    // height may depend on the font, so it is left unchecked.
    if (std::string(row.block).empty()) {
        EXPECT_EQ(drawn[2].integer(3), 160) << drawn[2].text;
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, EmptyFields,
                         testing::Values(EmptyFieldRow{"NoDetails", page_test::clear_details, ""},
                                         EmptyFieldRow{"OnlyTheLast",
                                                       [] {
                                                           page_test::clear_details();
                                                           page_test::set_text(BookMetadata.language, "de");
                                                       },
                                                       "Language : de\n"},
                                         EmptyFieldRow{"OnlyTheFirstAndTheIsbn",
                                                       [] {
                                                           page_test::clear_details();
                                                           page_test::set_text(BookMetadata.series, "X");
                                                           page_test::set_text(BookMetadata.isbn, "1");
                                                       },
                                                       "Serie : X\nISBN : 1\n"}),
                         [](const auto &test) { return std::string(test.param.name); });

// A cover taller than the text keeps the text box at its height; a shorter
// one is centred on the text, the half difference truncated.
TEST(CoverPlacement, CentredOnATallerTextWithTruncation)
{
    // The width stays at 100 so that the detail text has the same width, and with it the same
    // height, in every run; only the cover's height varies.
    const auto run_with_cover = [](int height) {
        return page_test::run(Session().with_setup([height] { page_test::set_cover(100, height); }));
    };
    // A first run with a cover one pixel high finds out how high the text is with this font; the
    // rows are then built around that number.
    const Outcome probe = run_with_cover(1);
    const int text_height = measured_heights(probe.trace).at(2);
    // Keeps the smallest cover below, text_height - 3, at a height of at least 2.
    ASSERT_GT(text_height, 4);

    // The offset is counted from the top of the text box, not from the top of the screen.
    struct Row {
        const char *name;
        int cover_height;
        int details_height, cover_offset;
    };
    // With a text 100 high, covers of 97 and 99 leave 3 and 1 pixels, and the halves truncate to 1
    // and 0. The taller cover raises the box to its own height and needs no offset.
    const Row rows[] = {
        {"OddDifference", text_height - 3, text_height, 1},
        {"DifferenceOfOne", text_height - 1, text_height, 0},
        {"SameHeight", text_height, text_height, 0},
        {"TallerCover", text_height + 7, text_height + 7, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run_with_cover(row.cover_height);
        const std::vector<trace::Line> drawn = outcome.trace.calls("DrawTextRect");
        ASSERT_EQ(drawn.size(), 4u);
        const trace::Line &details = drawn[2];
        // The text starts 12 pixels right of the cover and ends 25 from the edge.
        EXPECT_EQ(details.integer(0), 137);
        // The 62 are the left margin of 25, the gap of 12 and the right margin of 25, which leaves
        // 438.
        EXPECT_EQ(details.integer(2), 600 - 100 - 62);
        EXPECT_EQ(details.integer(3), row.details_height);
        // The cover's position is derived from the y of the drawn text box, so the heights of
        // title and authors need not be known. The final 8 is the depth that set_cover gives its
        // bitmap.
        const std::string cover = "DrawBitmap(25, " + std::to_string(details.integer(1) + row.cover_offset) +
                                  ", ibitmap(100x" + std::to_string(row.cover_height) + "x8))";
        EXPECT_NE(outcome.trace.find(cover), trace::Trace::npos) << cover;
    }
}

} // namespace
