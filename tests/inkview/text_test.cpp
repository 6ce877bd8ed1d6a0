// Text: font names through the library's font table, UTF-8 decoding, line
// breaking, alignment, running text, the clip, and the promise that
// TextRectHeight is the height that DrawTextRect fills.
#include <algorithm>
#include <filesystem>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "epub_builder.h"
#include "text/layout.h"

using inkview::Screen;

namespace {

InkFont &serif()
{
    static InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 24, 1);
    return *font;
}

int width_of(const char *text) { return inkview::string_width(serif(), text); }

// Gives a line width at which either text fits alone, whichever of the two the font makes wider.
int widest(const char *a, const char *b) { return std::max(width_of(a), width_of(b)); }

// Turns the byte ranges from layout_text back into strings. A range excludes its end, and spaces
// dropped at a break lie between one line's end and the next line's begin, so they appear in
// neither string.
std::vector<std::string> lines_of(const std::string &text, int width, int flags = 1)
{
    std::vector<std::string> lines;
    for (const inkview::TextLine &line : inkview::layout_text(serif(), text, width, flags))
        lines.push_back(text.substr(line.begin, line.end - line.begin));
    return lines;
}

// Columns and rows holding ink (anything darker than white) in a box.
struct Ink {
    // The start values are an empty box turned inside out: the first ink pixel replaces all four
    // through min and max. Columns are never negative, so right >= 0 is enough to tell that
    // something was found.
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
    bool any() const { return right >= 0; }
};

// The box excludes x1 and y1 and is cut to the screen, while the result holds the outermost ink
// pixels themselves. Ink in columns 20 to 119 gives left 20 and right 119, which is why the tests
// compare right and bottom with a strict less-than.
Ink ink_in(const Screen &screen, int x0, int y0, int x1, int y1)
{
    Ink ink;
    for (int y = std::max(0, y0); y < std::min(screen.height(), y1); ++y)
        for (int x = std::max(0, x0); x < std::min(screen.width(), x1); ++x)
            if (screen.row(y)[x] != 255) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

TEST(Fonts, DeviceNamesResolveToTheTablesFiles)
{
    struct Row {
        const char *name;
        const char *file;
    };
    const Row rows[] = {
        {"LiberationSerif", "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf"},
        {"Menuetscript", "/usr/share/fonts/opentype/dancingscript/DancingScript-Regular.otf"},
        {"DroidSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        // Family names that fontconfig would match are not device names.
        {"Liberation Serif", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"NoSuchFontAnywhere", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
    };
    for (const Row &row : rows) EXPECT_EQ(inkview::device().fonts().file_of(row.name), row.file) << row.name;
}

TEST(Fonts, UnknownNameStillGivesAUsableFont)
{
    InkFont *font = inkview::device().fonts().open_font("NoSuchFontAnywhere", 20, 1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->name, "NoSuchFontAnywhere");
    EXPECT_EQ(font->size, 20);
    EXPECT_GT(font->line_height, 0);
    EXPECT_GT(inkview::string_width(*font, "text"), 0);
    inkview::device().fonts().close_font(font);
    EXPECT_FALSE(inkview::device().fonts().is_open(font));
    inkview::device().fonts().close_font(font); // a second close is ignored
    inkview::device().fonts().close_font(nullptr);
}

TEST(Fonts, MissingGlyphsComeFromAFallbackFace)
{
    // The first reference is still read after the second lookup, so glyph() must return references
    // that loading another glyph leaves valid.
    const inkview::Glyph &latin = serif().glyph(U'A');
    const inkview::Glyph &chinese = serif().glyph(U'读');
    // Face 0 is the font's own face and other numbers are fallbacks. Index 0 is a face's
    // missing-glyph box, so a nonzero index shows that the fallback really has the character.
    EXPECT_EQ(latin.face, 0);
    EXPECT_NE(chinese.face, 0);
    EXPECT_NE(chinese.index, 0u);
    EXPECT_FALSE(chinese.coverage.empty());
    EXPECT_GT(width_of("读者"), width_of("读"));
}

TEST(Fonts, KerningTightensPairs)
{
    // A tab is measured as one space here, not as a jump to a tab stop. "AV" is a pair the font
    // draws closer together, while "AB" has no adjustment and is exactly the sum of its letters.
    EXPECT_EQ(width_of("a\tb"), width_of("a b"));
    EXPECT_LT(width_of("AV"), width_of("A") + width_of("V"));
    EXPECT_EQ(width_of("AB"), width_of("A") + width_of("B"));
}

TEST(Utf8, DecodesCharactersAndReplacesBadBytes)
{
    struct Row {
        const char *name;
        std::string text;
        std::vector<char32_t> expected;
    };
    const Row rows[] = {
        {"ascii", "Ab", {U'A', U'b'}},
        {"two_bytes", "\xC3\xA9", {U'é'}},
        {"three_bytes", "\xE8\xAF\xBB", {U'读'}},
        {"four_bytes", "\xF0\x9F\x93\x96", {U'\U0001F4D6'}},
        {"stray_continuation",
         "\x80"
         "a",
         {0xFFFD, U'a'}},
        {"cut_short", "\xC3", {0xFFFD}},
        {"cut_three", "\xE8\xAF", {0xFFFD, 0xFFFD}},
        {"overlong_slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
        {"surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
        {"beyond_unicode", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"bad_lead",
         "\xFF"
         "b",
         {0xFFFD, U'b'}},
    };
    for (const Row &row : rows) {
        std::vector<char32_t> decoded;
        for (std::size_t offset = 0; offset < row.text.size();)
            decoded.push_back(inkview::next_character(row.text, offset));
        EXPECT_EQ(decoded, row.expected) << row.name;
    }
}

TEST(LineBreaking, BreaksAtSpacesNewlinesAndInsideLongWords)
{
    struct Row {
        const char *name;
        std::string text;
        int width;
        std::vector<std::string> expected;
    };
    // The widths sit right at the limit: at the width of "one two" both words share a line, and
    // one pixel less moves "two" to a line of its own. A newline ends a line rather than starting
    // one, so "\n" gives one empty line and a final newline adds none. At zero or negative width
    // each line still takes one character, without which the layout would never finish.
    const Row rows[] = {
        {"fits_whole", "one two three", 10000, {"one two three"}},
        {"breaks_at_the_last_space_that_fits", "one two three", width_of("one two"), {"one two", "three"}},
        {"one_pixel_less", "one two three", width_of("one two") - 1, {"one", "two", "three"}},
        {"spaces_at_a_break_are_dropped", "one    two", widest("one", "two"), {"one", "two"}},
        {"newline", "one\ntwo", 10000, {"one", "two"}},
        {"empty_line_between", "one\n\ntwo", 10000, {"one", "", "two"}},
        {"final_newline_opens_no_line", "one\ntwo\n", 10000, {"one", "two"}},
        {"only_a_newline", "\n", 10000, {""}},
        {"empty_text", "", 10000, {}},
        {"long_word_split", "abcdefghij", width_of("abcde"), {"abcde", "fghij"}},
        {"long_word_after_a_short_one", "a abcdefghij", width_of("abcde"), {"a", "abcde", "fghij"}},
        {"zero_width_one_character_a_line", "ab", 0, {"a", "b"}},
        {"negative_width", "ab c", -50, {"a", "b", "c"}},
        {"utf8_split_between_characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 0, {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9"}},
        {"utf8_words", "\xC3\xA9t\xC3\xA9 hiver", widest("\xC3\xA9t\xC3\xA9", "hiver"), {"\xC3\xA9t\xC3\xA9", "hiver"}},
        {"leading_indent_kept", "  one two", width_of("  one two"), {"  one two"}},
        {"tab_breaks_like_a_space", "one\ttwo", widest("one", "two"), {"one", "two"}},
        {"controls_take_no_room", "o\x01n\re", width_of("one"), {"o\x01n\re"}},
    };
    for (const Row &row : rows) EXPECT_EQ(lines_of(row.text, row.width), row.expected) << row.name;
}

TEST(LineBreaking, RunningTextJustifiesAllButTheLastLineOfEachParagraph)
{
    const std::string text = "one two three four\nfive six";
    // The width is exactly that of "one two three", so "four" wraps. The first line was broken for
    // lack of room and is justified; "four" ends at a newline and "five six" at the end of the
    // text, so both stay unstretched.
    const auto lines = inkview::layout_text(serif(), text, width_of("one two three"), inkview::text_running);
    std::vector<bool> justified;
    for (const auto &line : lines) justified.push_back(line.justified);
    EXPECT_EQ(lines_of(text, width_of("one two three"), inkview::text_running),
              (std::vector<std::string>{"one two three", "four", "five six"}));
    EXPECT_EQ(justified, (std::vector<bool>{true, false, false}));
    // The same text and width with text_left: no line may be marked, so justification depends on
    // the flag and not on how the line ended.
    for (const auto &line : inkview::layout_text(serif(), text, width_of("one two three"), inkview::text_left))
        EXPECT_FALSE(line.justified);
}

// One alignment and the range, both ends included, in which each gap must fall. Ranges are needed
// because the ink of a letter does not begin and end exactly where its advance does.
struct AlignCase {
    const char *name;
    int flags;
    int left_gap_min, left_gap_max;   // ink's distance from the box's left
    int right_gap_min, right_gap_max; // from the box's right
};

class Alignment : public testing::TestWithParam<AlignCase> {};

TEST_P(Alignment, PlacesTheLine)
{
    Screen screen(400, 60);
    const int x = 50, w = 300;
    inkview::draw_text(screen, serif(), 0, x, 10, w, 40, "Word", GetParam().flags);
    const Ink ink = ink_in(screen, 0, 0, 400, 60);
    ASSERT_TRUE(ink.any());
    // The box covers columns 50 to 349. Ink that reaches column 349 gives a right gap of 50 + 300
    // - 1 - 349 = 0.
    const int left_gap = ink.left - x, right_gap = x + w - 1 - ink.right;
    EXPECT_GE(left_gap, GetParam().left_gap_min);
    EXPECT_LE(left_gap, GetParam().left_gap_max);
    EXPECT_GE(right_gap, GetParam().right_gap_min);
    EXPECT_LE(right_gap, GetParam().right_gap_max);
    if (GetParam().flags == inkview::text_centre) {
        // The two gaps may differ a little, since an odd remainder cannot be halved and the first
        // and last letters have different side bearings.
        EXPECT_LE(std::abs(left_gap - right_gap), 3);
    }
}

const AlignCase align_cases[] = {
    {"left", inkview::text_left, 0, 2, 200, 300},
    {"no_flags_is_left", 0, 0, 2, 200, 300},
    {"centre", inkview::text_centre, 100, 150, 100, 150},
    {"right", inkview::text_right, 200, 300, 0, 3},
    {"running_single_line_is_left", inkview::text_running, 0, 2, 200, 300},
};

INSTANTIATE_TEST_SUITE_P(Text, Alignment, testing::ValuesIn(align_cases),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(Justification, StretchesTheFullLinesToTheRightEdge)
{
    // Four pixels more than the first three words: two gaps of a few
    // pixels more than a space.
    const std::string text = "one two three four five";
    const int w = width_of("one two three") + 4;
    Screen running(300, 200), left(300, 200);
    inkview::draw_text(running, serif(), 0, 10, 0, w, 200, text, inkview::text_running);
    inkview::draw_text(left, serif(), 0, 10, 0, w, 200, text, inkview::text_left);
    const int line = serif().line_height;
    const Ink running_first = ink_in(running, 0, 0, 300, line);
    const Ink left_first = ink_in(left, 0, 0, 300, line);
    const Ink running_last = ink_in(running, 0, line, 300, 2 * line);
    const Ink left_last = ink_in(left, 0, line, 300, 2 * line);
    EXPECT_EQ(running_first.left, left_first.left);
    EXPECT_GE(running_first.right, 10 + w - 3);
    EXPECT_LT(left_first.right, 10 + w - 3);
    EXPECT_EQ(running_last.right, left_last.right); // the last line stays flush left
}

// How far each glyph of the first line of running text stands to the right
// of where flush-left text puts it.
std::vector<int> stretch_of_first_line(const std::string &text, int w)
{
    const auto running = inkview::placed_glyphs(serif(), text, w, inkview::text_running);
    const auto left = inkview::placed_glyphs(serif(), text, w, inkview::text_left);
    std::vector<int> moved;
    if (running.empty() || left.empty() || running[0].size() != left[0].size()) return moved;
    for (std::size_t i = 0; i < running[0].size(); ++i) moved.push_back(running[0][i].x - left[0][i].x);
    return moved;
}

// Justification: every line of a paragraph but its last reaches the right
// edge, each of its gaps grown by the same amount (to a pixel), however
// loose the line; a line with one gap stretches that gap. Only a line with
// no gap (leading spaces are an indent, not a gap) stays flush left, as
// the paragraph's last line does; nothing is set tighter than written.
TEST(Justification, EveryLineButTheLastReachesTheEdgeUnlessItHasNoGap)
{
    struct Row {
        const char *name;
        std::string first_line, rest;
        int room; // pixels beyond the first line's natural width
        int gaps; // the places that take the room; 0: the line stays flush
    };
    const Row rows[] = {
        {"two_gaps_a_little_room", "one two three", " four five", 5, 2},
        {"many_gaps_some_room", "one two three four five six", " seven", 12, 5},
        {"two_gaps_much_room", "one two three", " four five", 30, 2},
        {"one_gap", "unter https://example.org/buecher/", " weiter", 4, 1},
        {"one_gap_much_room", "unter https://example.org/buecher/",
         " Donaudampfschifffahrtsgesellschaftskapit\u00E4nswitwe", 280, 1},
        {"no_gap", "https://example.org/buecher/index.html", " weiter", 10, 0},
        {"leading_spaces_are_no_gap", "   one two", " three", 3, 1},
        {"last_line", "one two three", "", 5, 0},
    };
    for (const Row &row : rows) {
        const int w = width_of(row.first_line.c_str()) + row.room;
        const std::string text = row.first_line + row.rest;
        const auto lines = inkview::layout_text(serif(), text, w, inkview::text_running);
        ASSERT_FALSE(lines.empty()) << row.name;
        EXPECT_EQ(text.substr(lines[0].begin, lines[0].end - lines[0].begin), row.first_line) << row.name;
        EXPECT_EQ(lines[0].justified, row.gaps > 0) << row.name;
        const std::vector<int> moved = stretch_of_first_line(text, w);
        ASSERT_FALSE(moved.empty()) << row.name;
        EXPECT_EQ(moved.front(), 0) << row.name;
        std::vector<int> steps;
        for (std::size_t i = 1; i < moved.size(); ++i) {
            EXPECT_GE(moved[i], moved[i - 1]) << row.name << " glyph " << i;
            if (moved[i] > moved[i - 1]) steps.push_back(moved[i] - moved[i - 1]);
        }
        if (row.gaps == 0) {
            EXPECT_EQ(moved.back(), 0) << row.name << ": the line stays flush left";
            continue;
        }
        EXPECT_NEAR(moved.back(), row.room, 1) << row.name << ": the line reaches the right edge";
        ASSERT_EQ(steps.size(), static_cast<std::size_t>(row.gaps)) << row.name;
        for (const int step : steps) EXPECT_NEAR(step, static_cast<double>(row.room) / row.gaps, 1) << row.name;
    }
}

// The loosest gap of a paragraph's lines but its last, in pixels of room
// a gap, for the lines of a layout.
double loosest_gap(const std::string &text, const std::vector<inkview::TextLine> &lines, int w)
{
    double loosest = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const std::string line = text.substr(lines[i].begin, lines[i].end - lines[i].begin);
        const auto gaps = std::count(line.begin(), line.end(), ' ');
        loosest = std::max(loosest, gaps ? static_cast<double>(w - lines[i].width) / static_cast<double>(gaps) : w);
    }
    return loosest;
}

// Running text is broken for the whole paragraph at once: where taking
// the most words a line holds leaves a loose line further down, words move
// down to share the room. At every width its loosest gap is no looser than
// that of the lines that flush text takes, each as full as it can be.
TEST(Justification, TheBreaksAreChosenForTheWholeParagraph)
{
    const std::string text = "The boat comes in spring and the keeper waits at the window for it";
    const auto lines = lines_of(text, 180, inkview::text_running);
    EXPECT_EQ(
        lines_of(text, 180, inkview::text_left),
        (std::vector<std::string>{"The boat comes in", "spring and the", "keeper waits at", "the window for it"}));
    EXPECT_EQ(lines, (std::vector<std::string>{"The boat comes", "in spring and the", "keeper waits at",
                                               "the window for it"}));
    for (int w = 150; w <= 420; w += 3) {
        const auto running = inkview::layout_text(serif(), text, w, inkview::text_running);
        const auto flush = inkview::layout_text(serif(), text, w, inkview::text_left);
        EXPECT_LE(loosest_gap(text, running, w), loosest_gap(text, flush, w) + 0.5) << "at " << w;
        for (std::size_t i = 0; i + 1 < running.size(); ++i) EXPECT_TRUE(running[i].justified) << w << " line " << i;
    }
}

// A justified line of Chinese or Japanese shares its room evenly between
// all its characters, punctuation included: no wider gap after a full stop
// or a comma than elsewhere. Latin words in the line keep their letters
// together.
TEST(Justification, ChineseAndJapaneseSpreadEvenlyBetweenCharacters)
{
    const std::string chinese = "\u8BFB\u8005\u7684\u4E66\u3002\u8FD9\u672C\u4E66\u3001\u706F\u5854\u770B\u5B88";
    const std::string japanese = "\u300C\u8AAD\u8005\u300D\u306E\u30E9\u30FC\u30E1\u30F3\u3002\u3053\u306E\u672C";
    for (const std::string &line : {chinese, japanese}) {
        const int room = 9;
        const int w = width_of(line.c_str()) + room;
        const std::string text = line + "\u4E66\u4E66\u4E66";
        const auto lines = inkview::layout_text(serif(), text, w, inkview::text_running);
        ASSERT_EQ(text.substr(lines[0].begin, lines[0].end - lines[0].begin), line);
        EXPECT_TRUE(lines[0].justified);
        const std::vector<int> moved = stretch_of_first_line(text, w);
        ASSERT_GE(moved.size(), 12u);
        EXPECT_NEAR(moved.back(), room, 1);
        for (std::size_t i = 1; i < moved.size(); ++i) {
            EXPECT_GE(moved[i] - moved[i - 1], 0) << i;
            EXPECT_LE(moved[i] - moved[i - 1], 1) << i << ": every step the same, to a pixel";
        }
    }
    // A Latin word inside Chinese text stays whole; the room goes between
    // the Chinese characters and to the gaps around the word.
    const std::string mixed = "\u8BFB\u8005 EPUB \u7684\u4E66\u8BFB\u8005";
    const int w = width_of(mixed.c_str()) + 6;
    const std::vector<int> moved = stretch_of_first_line(mixed + "\u4E66\u4E66\u4E66", w);
    ASSERT_GE(moved.size(), 8u);
    EXPECT_EQ(moved[3], moved[4]); // E and P
    EXPECT_EQ(moved[4], moved[5]);
    EXPECT_EQ(moved[5], moved[6]);
    EXPECT_NEAR(moved.back(), 6, 1);
}

TEST(TextHeight, IsTheHeightThatDrawingFills)
{
    struct Row {
        const char *name;
        std::string text;
        int width;
        int flags;
        int lines;
    };
    // A line count of 0 means that the number depends on the font's widths and is not checked. The
    // height is compared with the layout's own count in every row.
    const Row rows[] = {
        {"one_line", "Hello", 500, 1, 1},
        {"wrapped_running", "The quick brown fox jumps over the lazy dog again and again", 200, 8, 0},
        {"centred_with_newlines", "Title\nSub title\n", 500, 2, 2},
        {"descenders_on_the_last_line", "gjpqy\ngjpqy", 500, 1, 2},
        {"utf8", "\xC3\x89t\xC3\xA9 \xC3\xA0 la plage, ch\xC3\xA2teau", 120, 1, 0},
    };
    for (const Row &row : rows) {
        const int height = inkview::text_height(serif(), row.text, row.width, row.flags);
        const int lines = static_cast<int>(inkview::layout_text(serif(), row.text, row.width, row.flags).size());
        EXPECT_EQ(height, lines * serif().line_height) << row.name;
        if (row.lines) {
            EXPECT_EQ(lines, row.lines) << row.name;
        }
        Screen screen(600, 500);
        inkview::draw_text(screen, serif(), 0, 20, 30, row.width, 400, row.text, row.flags);
        const Ink ink = ink_in(screen, 0, 0, 600, 500);
        ASSERT_TRUE(ink.any()) << row.name;
        // With a line height of L and two lines, ink may start at row 30 at the earliest, and its
        // lowest pixel must lie from 30 + L up to, but not including, 30 + 2L. An estimate too low
        // or too high by a line fails one of these bounds.
        EXPECT_GE(ink.top, 30) << row.name;
        EXPECT_LT(ink.bottom, 30 + height) << row.name;
        // The last line is really drawn in the last line's band.
        EXPECT_GE(ink.bottom, 30 + height - serif().line_height) << row.name;
    }
}

TEST(TextDrawing, StaysInsideTheRectangleAndTheClip)
{
    Screen screen(300, 200);
    const std::string text = "A long text that does not fit into the small box at all";
    // The box covers columns 20 to 119 and rows 20 to 69, and the text is too long for it, so
    // lines that do not fit must be cut.
    inkview::draw_text(screen, serif(), 0, 20, 20, 100, 50, text, inkview::text_left);
    Ink ink = ink_in(screen, 0, 0, 300, 200);
    EXPECT_GE(ink.left, 20);
    EXPECT_LT(ink.right, 120);
    EXPECT_GE(ink.top, 20);
    EXPECT_LT(ink.bottom, 70);
    // Without clearing, the ink of the first drawing beyond column 59 or row 39 would be counted
    // against the clip.
    screen.clear();
    // The clip ends inside the box, so what remains is their intersection: columns 20 to 59 and
    // rows 20 to 39.
    screen.set_clip(0, 0, 60, 40);
    inkview::draw_text(screen, serif(), 0, 20, 20, 100, 50, text, inkview::text_left);
    ink = ink_in(screen, 0, 0, 300, 200);
    EXPECT_LT(ink.right, 60);
    EXPECT_LT(ink.bottom, 40);
    // Extreme positions: in the second call x + w would be 4000000000, more than a 32-bit int
    // holds. Nothing is measured afterwards; the calls only have to return.
    inkview::draw_text(screen, serif(), 0, -2000000000, -2000000000, 2000000000, 2000000000, text, 8);
    inkview::draw_text(screen, serif(), 0, 2000000000, 2000000000, 2000000000, 2000000000, text, 2);
}

TEST(TextDrawing, UsesTheTextGray)
{
    for (const std::uint8_t gray : {std::uint8_t{0}, std::uint8_t{128}}) {
        Screen screen(100, 40);
        inkview::draw_text(screen, serif(), gray, 0, 0, 100, 40, "Hi", inkview::text_left);
        // The paper is 255 and the smoothed edges of letters lie between paper and text gray, so
        // the darkest pixel of the screen must be exactly the gray asked for. At 128 this also
        // shows that no pixel goes darker.
        EXPECT_EQ(*std::min_element(screen.buffer().begin(), screen.buffer().end()), gray);
    }
}

TEST(TextRobustness, ArbitraryBytesLayOutAndDrawInsideTheBox)
{
    // Fixed pseudo-random texts: every byte value, newlines and spaces mixed
    // in, at widths from negative to wide and with every flag.
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    Screen screen(120, 90);
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int length = static_cast<int>(next() % 80);
        for (int i = 0; i < length; ++i) {
            const unsigned pick = next() % 10;
            text += pick < 2 ? ' ' : pick < 3 ? '\n' : static_cast<char>(next() & 0xFF);
        }
        const int width = static_cast<int>(next() % 160) - 20;
        const int flags = static_cast<int>(next() % 16);
        const auto lines = inkview::layout_text(serif(), text, width, flags);
        ASSERT_EQ(inkview::text_height(serif(), text, width, flags),
                  static_cast<int>(lines.size()) * serif().line_height)
            << round;
        for (const auto &line : lines) {
            ASSERT_LE(line.begin, line.end) << round;
            ASSERT_LE(line.end, text.size()) << round;
        }
        screen.clear();
        inkview::draw_text(screen, serif(), 0, 10, 10, width, 60, text, flags);
        const Ink ink = ink_in(screen, 0, 0, 120, 90);
        if (ink.any()) {
            ASSERT_GE(ink.left, 10) << round;
            ASSERT_GE(ink.top, 10) << round;
            ASSERT_LT(ink.bottom, 70) << round;
            ASSERT_LT(ink.right, 10 + std::max(width, 0)) << round;
        }
    }
}

} // namespace

// Text in every script: shaping, bidirectional order, line breaks from
// UAX #14, fallback faces, and controls that draw nothing.
namespace {

using inkview::PlacedGlyph;

InkFont &script_font()
{
    static InkFont *font = inkview::device().fonts().open_font("Menuetscript", 44, 1);
    return *font;
}

InkFont &sans()
{
    static InkFont *font = inkview::device().fonts().open_font("DroidSans", 24, 1);
    return *font;
}

// The columns where two drawings differ: [left, right], right < left for none.
struct Columns {
    int left = 1 << 30, right = -1;
    bool any() const { return right >= left; }
};

// Both screens must have the same size, because the bounds come from the first one only. Rows are
// not recorded: a change anywhere in a column counts.
Columns differing_columns(const Screen &a, const Screen &b)
{
    Columns columns;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.row(y)[x] != b.row(y)[x]) {
                columns.left = std::min(columns.left, x);
                columns.right = std::max(columns.right, x);
            }
    return columns;
}

// Lets the decoder say how many bytes the first character takes: 1 for "L", 2 for a Hebrew letter,
// 3 for a Chinese one and 4 for the emoji.
std::size_t first_character_bytes(const std::string &text)
{
    std::size_t offset = 0;
    inkview::next_character(text, offset);
    return offset;
}

struct ScriptCase {
    const char *name;
    std::string text;
    bool right_to_left; // the paragraph's direction
};

class Scripts : public testing::TestWithParam<ScriptCase> {};

TEST_P(Scripts, OneLineWhenWideAndTheHeightThatIsDrawn)
{
    const ScriptCase &row = GetParam();
    // The layout is flush left and the height is asked for centred, so the pair also shows that
    // alignment does not change the number of lines.
    ASSERT_EQ(inkview::layout_text(serif(), row.text, 500, inkview::text_left).size(), 1u);
    EXPECT_EQ(inkview::text_height(serif(), row.text, 500, inkview::text_centre), serif().line_height);
    Screen screen(600, 100);
    inkview::draw_text(screen, serif(), 0, 20, 10, 500, 80, row.text, inkview::text_centre);
    const Ink ink = ink_in(screen, 0, 0, 600, 100);
    ASSERT_TRUE(ink.any());
    EXPECT_GE(ink.top, 10);
    // The box is 80 pixels high, more than the line, so it does not hide ink that falls too low.
    // Glyphs from fallback faces must keep to the line height of the main face.
    EXPECT_LT(ink.bottom, 10 + serif().line_height);
}

// Drawn flush left and flush right in the same box, the ink moves by the
// room that StringWidth leaves: measuring and drawing use one width.
TEST_P(Scripts, StringWidthIsTheWidthDrawn)
{
    const ScriptCase &row = GetParam();
    const int width = inkview::string_width(serif(), row.text);
    ASSERT_GT(width, 0);
    // The tightest case: a line exactly as wide as the text must not break. A layout that rounded
    // widths differently from string_width would give two lines here.
    const auto lines = inkview::layout_text(serif(), row.text, width, inkview::text_left);
    ASSERT_EQ(lines.size(), 1u) << "the text fits in its own width";
    EXPECT_EQ(lines[0].width, width);
    Screen left(600, 60), right(600, 60);
    const int x = 30, w = 520;
    inkview::draw_text(left, serif(), 0, x, 10, w, 40, row.text, inkview::text_left);
    inkview::draw_text(right, serif(), 0, x, 10, w, 40, row.text, inkview::text_right);
    const Ink drawn_left = ink_in(left, 0, 0, 600, 60), drawn_right = ink_in(right, 0, 0, 600, 60);
    ASSERT_TRUE(drawn_left.any());
    // If the text is 200 wide, both edges of the ink must move by 520 - 200 = 320. Comparing the
    // shift instead of the positions cancels the side bearings, which are the same in both
    // drawings.
    EXPECT_EQ(drawn_right.left - drawn_left.left, w - width);
    EXPECT_EQ(drawn_right.right - drawn_left.right, w - width);
}

// The first character in logical order is drawn at the start of the line:
// leftmost in left-to-right text, rightmost in right-to-left text. Drawn
// without it, flush to the other side, the text differs from the whole only
// where the first character was.
TEST_P(Scripts, TheFirstCharacterIsDrawnAtTheStartSide)
{
    const ScriptCase &row = GetParam();
    const std::string rest = row.text.substr(first_character_bytes(row.text));
    // The text is set flush to the side where it ends, so taking away the first character leaves
    // the rest in place. Flush to the start side, the rest would move and every column could
    // differ.
    const int flags = row.right_to_left ? inkview::text_left : inkview::text_right;
    const int x = 30, w = 520;
    Screen whole(600, 60), without(600, 60);
    inkview::draw_text(whole, serif(), 0, x, 10, w, 40, row.text, flags);
    inkview::draw_text(without, serif(), 0, x, 10, w, 40, rest, flags);
    const Columns changed = differing_columns(whole, without);
    ASSERT_TRUE(changed.any());
    const int rest_width = inkview::string_width(serif(), rest);
    // With a rest 200 wide, right-to-left text may change only from column 30 + 200 - 3 = 227 on,
    // and left-to-right text only before 30 + 520 - 200 + 3 = 353. The 3 pixels allow for ink that
    // overhangs its advance and for kerning with the removed character.
    if (row.right_to_left)
        EXPECT_GE(changed.left, x + rest_width - 3);
    else
        EXPECT_LT(changed.right, x + w - rest_width + 3);

    const auto glyphs = inkview::placed_glyphs(serif(), row.text, w, inkview::text_left);
    ASSERT_EQ(glyphs.size(), 1u);
    // Glyphs come in visual order and each carries the byte where its cluster starts in the text,
    // so the first character is found by byte 0 and not by its place in the list.
    const auto first =
        std::find_if(glyphs[0].begin(), glyphs[0].end(), [](const PlacedGlyph &g) { return g.byte == 0; });
    ASSERT_NE(first, glyphs[0].end());
    for (const PlacedGlyph &glyph : glyphs[0])
        if (row.right_to_left)
            EXPECT_LE(glyph.x, first->x);
        else
            EXPECT_GE(glyph.x, first->x);
}

// The direction follows the first letter that has one: "hebrew_latin_numbers" is right to left
// although it ends in Latin, and "latin_then_hebrew" is left to right. Text without letters falls
// back to left to right. The Arabic text begins with waw, which does not join to the letter after
// it, so removing it leaves the next letter's shape unchanged.
const ScriptCase script_cases[] = {
    {"latin", "Lanterns and salt", false},
    {"hebrew", "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD", true},
    {"arabic", "\u0648\u0627\u0644\u0643\u062A\u0627\u0628 \u062C\u0645\u064A\u0644", true},
    {"hebrew_latin_numbers", "\u05E9\u05DC\u05D5\u05DD 2013 world", true},
    {"latin_then_hebrew", "Publication : \u05E2\u05DD \u05E2\u05D5\u05D1\u05D3", false},
    {"cjk", "\u8BFB\u8005\u7684\u4E66", false},
    {"thai", "\u0E20\u0E32\u0E29\u0E32\u0E44\u0E17\u0E22", false},
    {"combining_marks", "de\u0301ja\u0300 vu", false},
    {"emoji", "\U0001F600 smile", false},
    {"no_letters", "2013 \u2014 42!", false},
};

INSTANTIATE_TEST_SUITE_P(Text, Scripts, testing::ValuesIn(script_cases),
                         [](const auto &test) { return std::string(test.param.name); });

// Visual order inside a right-to-left line: the words of a Hebrew run in
// reverse, numbers and Latin left to right within themselves.
TEST(Bidi, NumbersAndLatinKeepTheirOrderInsideRightToLeftText)
{
    // The Hebrew letters take two bytes each: alef is at 0, bet at 2, the first space at 4, "123"
    // at 5 to 7, the second space at 8 and "cd" at 9 and 10.
    const std::string text = "\u05D0\u05D1 123 cd";
    const auto glyphs = inkview::placed_glyphs(serif(), text, 500, inkview::text_left);
    ASSERT_EQ(glyphs.size(), 1u);
    std::vector<std::size_t> bytes;
    for (const PlacedGlyph &glyph : glyphs[0]) bytes.push_back(glyph.byte);
    // Left to right: "cd", space, "123", space, bet, alef.
    const std::vector<std::size_t> expected = {9, 10, 8, 5, 6, 7, 4, 2, 0};
    EXPECT_EQ(bytes, expected);
}

// The embedding level of each character ('.' for the explicit formatting
// characters, which the algorithm takes out) and the paragraph's direction,
// from its first strong character outside isolates: brackets take the
// direction of what they enclose and its context, European digits after
// Arabic letters rise like Arabic ones, white space before a tab and at the
// end of the paragraph falls back to the paragraph's level.
TEST(Bidi, LevelsFollowTheBidirectionalAlgorithm)
{
    struct Row {
        const char *name;
        std::string text;
        bool right_to_left;
        std::string levels;
    };
    const Row rows[] = {
        {"latin_only", "123 abc", false, "0000000"},
        {"hebrew_in_latin_brackets", "abc (\u05D0\u05D1) d", false, "0000011000"},
        {"latin_in_hebrew_brackets", "\u05D0 (abc) \u05D1", true, "111222111"},
        {"mismatched_brackets", "\u05D0 [a (b] c)", true, "11122221121"},
        {"digits_after_arabic", "\u0627 123", true, "11222"},
        {"digits_after_hebrew", "\u05D0 123", true, "11222"},
        {"tab_at_the_paragraph_level", "\u05D0\tab", true, "1122"},
        {"trailing_space", "abc \u05D0 ", false, "000010"},
        {"isolate_skipped_for_the_direction", "\u2067abc\u2069 \u05D0", true, ".444.11"},
        {"isolated_hebrew_in_latin", "\u2066\u05D0\u2069 abc", false, ".3.0000"},
        {"embedding", "\u202Babc\u202C d", false, ".222.00"},
    };
    for (const Row &row : rows) {
        const inkview::Paragraph p = inkview::shape_paragraph(serif(), row.text, 0, row.text.size());
        EXPECT_EQ(p.right_to_left, row.right_to_left) << row.name;
        ASSERT_EQ(p.size(), row.levels.size()) << row.name;
        for (std::size_t i = 0; i < p.size(); ++i) {
            if (row.levels[i] == '.') continue;
            EXPECT_EQ(p.levels[i], row.levels[i] - '0') << row.name << " at " << i;
        }
    }
}

TEST(Bidi, RightToLeftParagraphsAlignAndJustify)
{
    // Running text: full lines reach both edges, the last line of the
    // paragraph stays at its start, the right.
    const std::string word = "\u05E9\u05DC\u05D5\u05DD";
    std::string text;
    for (int i = 0; i < 12; ++i) text += (i ? " " : "") + word;
    const std::string five = word + " " + word + " " + word + " " + word + " " + word;
    const int x = 20, w = width_of(five.c_str()) + 4;
    Screen screen(400, 300);
    inkview::draw_text(screen, serif(), 0, x, 0, w, 300, text, inkview::text_running);
    const int lines = inkview::text_height(serif(), text, w, inkview::text_running) / serif().line_height;
    ASSERT_GE(lines, 2);
    const int line = serif().line_height;
    const Ink first = ink_in(screen, 0, 0, 400, line);
    const Ink last = ink_in(screen, 0, (lines - 1) * line, 400, lines * line);
    EXPECT_LE(first.left, x + 2);
    EXPECT_GE(first.right, x + w - 3);
    EXPECT_GE(last.right, x + w - 3);
    EXPECT_GT(last.left, x + 20);

    // Flush right and centred place the whole line.
    for (const int flags : {inkview::text_right, inkview::text_centre}) {
        Screen one(400, 60);
        inkview::draw_text(one, serif(), 0, x, 10, w, 40, word, flags);
        const Ink ink = ink_in(one, 0, 0, 400, 60);
        const int width = inkview::string_width(serif(), word);
        const int expected_left = flags == inkview::text_right ? x + w - width : x + (w - width) / 2;
        EXPECT_NEAR(ink.left, expected_left, 2) << flags;
        EXPECT_NEAR(ink.right, expected_left + width - 1, 2) << flags;
    }
}

TEST(LineBreaking, OpportunitiesComeFromTheUnicodeRules)
{
    struct Row {
        const char *name;
        std::string text;
        std::string width_of;
        std::vector<std::string> expected;
    };
    const std::string reader = "\u8BFB\u8005\u7684", book = "\u4E66";
    const std::string hebrew = "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD";
    const Row rows[] = {
        {"chinese_between_characters", reader + book + reader, reader, {reader, book + "\u8BFB\u8005", "\u7684"}},
        {"url_at_its_slashes",
         "https://example.com/books/index.html",
         "https://example.com/books/",
         {"https://example.com/books/", "index.html"}},
        {"narrower_url",
         "https://example.com/books/index.html",
         "https://example.com/",
         {"https://example.com/", "books/index.html"}},
        {"after_a_hyphen", "well-known words", "well-known", {"well-known", "words"}},
        {"hebrew_at_spaces", hebrew + " \u05E9\u05DC\u05D5\u05DD", hebrew, {hebrew, "\u05E9\u05DC\u05D5\u05DD"}},
        // Thai writes no spaces between words: "hello" and the polite
        // particle, at the word boundary from the dictionary, not at
        // the last cluster that fits.
        {"thai_between_words",
         "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23\u0E31\u0E1A",
         "\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35\u0E04\u0E23",
         {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "\u0E04\u0E23\u0E31\u0E1A"}},
        {"thai_sentence_at_words_and_spaces",
         "\u0E09\u0E31\u0E19\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D "
         "\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19",
         "\u0E09\u0E31\u0E19\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19",
         {"\u0E09\u0E31\u0E19\u0E2D\u0E48\u0E32\u0E19", "\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D",
          "\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19"}},
        {"no_break_before_closing_punctuation", "one two!", "one two", {"one", "two!"}},
        {"unicode_line_and_paragraph_separators",
         "one\u2028two\u2029three\u2029",
         "one two three",
         {"one", "two", "three"}},
    };
    for (const Row &row : rows) EXPECT_EQ(lines_of(row.text, width_of(row.width_of.c_str())), row.expected) << row.name;
}

// The text cut at each place where a line may break after it.
std::vector<std::string> opportunities(const std::string &text)
{
    const inkview::Paragraph p = inkview::shape_paragraph(serif(), text, 0, text.size());
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p.can_break(i)) {
            pieces.push_back(text.substr(begin, p.byte_begin[i] - begin));
            begin = p.byte_begin[i];
        }
    pieces.push_back(text.substr(begin));
    return pieces;
}

// Where lines may break in emoji sequences and in each script the faces
// draw. A flag is a pair of regional indicators, and a lone one left over
// stands alone; a subdivision flag (tag characters), emoji joined by a zero
// width joiner, an emoji with its skin tone and a keycap are each one unit;
// Chinese, Japanese and Korean break between characters, but a line starts
// with no small kana or prolonged sound mark (class CJ taken as NS, the
// rules' default); a Hebrew word keeps the maqaf that joins it to the next
// (no break after a Hebrew letter and a hyphen); Thai and Lao break
// between words without spaces.
TEST(LineBreaking, OpportunitiesInEmojiSequencesAndEveryScript)
{
    struct Row {
        const char *name;
        std::string text;
        std::vector<std::string> expected;
    };
    const std::string de = "\U0001F1E9\U0001F1EA", fr = "\U0001F1EB\U0001F1F7", it = "\U0001F1EE\U0001F1F9";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string thumb = "\U0001F44D\U0001F3FD", coder = "\U0001F469\U0001F3FD\u200D\U0001F4BB";
    const std::string smile = "\U0001F642";
    const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    const std::string rainbow = "\U0001F3F3\uFE0F\u200D\U0001F308";
    const Row rows[] = {
        {"flag_in_words", "Flag " + de + "!", {"Flag ", de + "!"}},
        {"flags_side_by_side", de + fr + it, {de, fr, it}},
        {"odd_count_leaves_one_alone", de + "\U0001F1EB", {de, "\U0001F1EB"}},
        {"five_indicators", de + fr + "\U0001F1EE", {de, fr, "\U0001F1EE"}},
        {"lone_indicator", "\U0001F1E9", {"\U0001F1E9"}},
        {"flag_between_letters", "a" + de + "b", {"a", de, "b"}},
        {"subdivision_flags", england + england + " x", {england, england + " ", "x"}},
        {"zwj_sequence_whole", family + " family", {family + " ", "family"}},
        {"zwj_after_variation_selector", rainbow + rainbow + " x", {rainbow, rainbow + " ", "x"}},
        {"modifier_stays_with_its_emoji", thumb + thumb, {thumb, thumb}},
        {"modifier_and_zwj", coder + " at work", {coder + " ", "at ", "work"}},
        {"emoji_between_themselves", smile + smile + " x", {smile, smile + " ", "x"}},
        {"emoji_in_words", "I " + smile + "you" + smile + ".", {"I ", smile, "you", smile + "."}},
        {"keycaps", "1\uFE0F\u20E32\uFE0F\u20E3 keycaps", {"1\uFE0F\u20E32\uFE0F\u20E3 ", "keycaps"}},
        {"keycaps_of_signs", "#\uFE0F\u20E3*\uFE0F\u20E3 #", {"#\uFE0F\u20E3*\uFE0F\u20E3 ", "#"}},
        {"latin_punctuation", "one (two) \"three\" four!", {"one ", "(two) ", "\"three\" ", "four!"}},
        {"url_and_mail",
         "https://example.com/books e-mail: a@example.org",
         {"https://", "example.com/", "books ", "e-", "mail: ", "a@example.org"}},
        {"numbers_and_currency", "price $100.00 or 100 \u20AC", {"price ", "$100.00 ", "or ", "100 ", "\u20AC"}},
        {"dashes", "a\u2014b a\u2013b", {"a", "\u2014", "b ", "a\u2013", "b"}},
        {"zero_width_space", "word\u200Bzero width", {"word\u200B", "zero ", "width"}},
        {"no_break_space", "no\u00A0break here", {"no\u00A0break ", "here"}},
        {"greek", "\u1F18\u03BD \u1F00\u03C1\u03C7\u1FC7", {"\u1F18\u03BD ", "\u1F00\u03C1\u03C7\u1FC7"}},
        {"cyrillic",
         "\u0412\u043E\u0439\u043D\u0430 \u0438 \u043C\u0438\u0440, \u0442\u043E\u043C 1",
         {"\u0412\u043E\u0439\u043D\u0430 ", "\u0438 ", "\u043C\u0438\u0440, ", "\u0442\u043E\u043C ", "1"}},
        {"armenian",
         "\u0540\u0561\u0575 \u0563\u056B\u0580\u0584",
         {"\u0540\u0561\u0575 ", "\u0563\u056B\u0580\u0584"}},
        {"georgian", "\u10E5\u10D0\u10E0 \u10EC\u10D8\u10D2", {"\u10E5\u10D0\u10E0 ", "\u10EC\u10D8\u10D2"}},
        {"hebrew",
         "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD",
         {"\u05E9\u05DC\u05D5\u05DD ", "\u05E2\u05D5\u05DC\u05DD"}},
        {"hebrew_maqaf",
         "\u05D1\u05D9\u05EA\u05BE\u05E1\u05E4\u05E8 \u05D6\u05D4",
         {"\u05D1\u05D9\u05EA\u05BE\u05E1\u05E4\u05E8 ", "\u05D6\u05D4"}},
        {"arabic",
         "\u0627\u0644\u0643\u062A\u0627\u0628 \u062C\u0645\u064A\u0644\u060C \u062C\u062F\u0627",
         {"\u0627\u0644\u0643\u062A\u0627\u0628 ", "\u062C\u0645\u064A\u0644\u060C ", "\u062C\u062F\u0627"}},
        {"arabic_indic_digits",
         "\u0635\u0641\u062D\u0629 \u0661\u0662\u0663 \u0648",
         {"\u0635\u0641\u062D\u0629 ", "\u0661\u0662\u0663 ", "\u0648"}},
        {"symbols_and_mathematics",
         "a \u2192 b \u00A9 2024 \u2605\u2605 x\u00B2 = \u221E",
         {"a ", "\u2192 ", "b ", "\u00A9 ", "2024 ", "\u2605\u2605 ", "x\u00B2 ", "= ", "\u221E"}},
        {"chinese", "\u8BFB\u8005\u7684\u4E66\u3002", {"\u8BFB", "\u8005", "\u7684", "\u4E66\u3002"}},
        {"japanese_brackets_and_kinsoku",
         "\u300C\u8AAD\u8005\u300D\u306E\u30E9\u30FC\u30E1\u30F3\u3063\u3066",
         {"\u300C\u8AAD", "\u8005\u300D", "\u306E", "\u30E9\u30FC", "\u30E1", "\u30F3\u3063", "\u3066"}},
        {"small_kana_start_no_line",
         "\u30C1\u30A7\u30C3\u30AF\u3041\u3043",
         {"\u30C1\u30A7\u30C3", "\u30AF\u3041\u3043"}},
        {"chinese_quotes_and_colon",
         "\u4ED6\u8BF4\uFF1A\u201C\u4E66\u3002\u201D\u597D",
         {"\u4ED6", "\u8BF4\uFF1A\u201C\u4E66\u3002\u201D\u597D"}},
        {"korean", "\uCC45\uC744 \uC77D\uB2E4.", {"\uCC45", "\uC744 ", "\uC77D", "\uB2E4."}},
        {"thai_words",
         "\u0E09\u0E31\u0E19\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D "
         "\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19",
         {"\u0E09\u0E31\u0E19", "\u0E2D\u0E48\u0E32\u0E19", "\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37\u0E2D ",
          "\u0E17\u0E38\u0E01", "\u0E27\u0E31\u0E19"}},
        {"lao_words",
         "\u0EAA\u0EB0\u0E9A\u0EB2\u0E8D\u0E94\u0EB5 \u0E9E\u0EB2\u0EAA\u0EB2\u0EA5\u0EB2\u0EA7",
         {"\u0EAA\u0EB0\u0E9A\u0EB2\u0E8D\u0E94\u0EB5 ", "\u0E9E\u0EB2\u0EAA\u0EB2", "\u0EA5\u0EB2\u0EA7"}},
        {"combining_marks", "de\u0301ja\u0300 vu", {"de\u0301ja\u0300 ", "vu"}},
        {"soft_hyphen", "light\u00ADhouse keeper", {"light\u00AD", "house ", "keeper"}},
        {"tab", "one\ttwo", {"one\t", "two"}},
    };
    for (const Row &row : rows) EXPECT_EQ(opportunities(row.text), row.expected) << row.name;
}

// However narrow the line, a flag, an emoji sequence or a keycap is not cut
// in two.
TEST(LineBreaking, EmojiSequencesStayWholeWhenAWordIsSplit)
{
    const std::string de = "\U0001F1E9\U0001F1EA", fr = "\U0001F1EB\U0001F1F7";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    const std::string thumb = "\U0001F44D\U0001F3FD", keycap = "1\uFE0F\u20E3";
    const std::string england = "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F";
    const std::string rainbow = "\U0001F3F3\uFE0F\u200D\U0001F308";
    EXPECT_EQ(lines_of(de + fr + "\U0001F1EE", 0), (std::vector<std::string>{de, fr, "\U0001F1EE"}));
    EXPECT_EQ(lines_of(england + rainbow, 0), (std::vector<std::string>{england, rainbow}));
    EXPECT_EQ(lines_of(family + thumb, 0), (std::vector<std::string>{family, thumb}));
    EXPECT_EQ(lines_of(keycap + keycap, 0), (std::vector<std::string>{keycap, keycap}));
}

// A justified line without spaces stretches at its break opportunities:
// between Chinese characters, but not between Thai words, which the text
// does not space. Running text and flush-left text then draw the same.
TEST(LineBreaking, JustifiedLinesWithoutSpacesStretchBetweenCharactersButNotBetweenThaiWords)
{
    struct Row {
        const char *name;
        std::string text;
        bool stretched;
    };
    const std::string thai = "\u0E09\u0E31\u0E19\u0E2D\u0E48\u0E32\u0E19\u0E2B\u0E19\u0E31\u0E07\u0E2A\u0E37"
                             "\u0E2D\u0E17\u0E38\u0E01\u0E27\u0E31\u0E19";
    const std::string chinese = "\u8BFB\u8005\u7684\u4E66\u8BFB\u8005\u7684\u4E66\u8BFB\u8005";
    const Row rows[] = {{"thai", thai + thai, false}, {"chinese", chinese, true}};
    for (const Row &row : rows) {
        // Two thirds of the full width gives two lines, the first with room left over. Ten equally
        // wide Chinese characters make a width of 6.67 characters: six fit, and two thirds of a
        // character is left to spread between them.
        const int w = width_of(row.text.c_str()) * 2 / 3;
        ASSERT_EQ(lines_of(row.text, w, inkview::text_running).size(), 2u) << row.name;
        Screen running(600, 100), left(600, 100);
        inkview::draw_text(running, serif(), 0, 10, 10, w, 80, row.text, inkview::text_running);
        inkview::draw_text(left, serif(), 0, 10, 10, w, 80, row.text, inkview::text_left);
        // The flush-left drawing has the same breaks, so any difference comes from stretching
        // alone.
        EXPECT_EQ(differing_columns(running, left).any(), row.stretched) << row.name;
    }
}

// Thai tone marks over an upper vowel rise above the Latin face's ascent.
// On a line that the box holds whole they are drawn whole, as they are on a
// line further down a box; a line that the box cuts is still cut.
TEST(TextDrawing, MarksAboveTheAscentOfALineTheBoxHoldsAreDrawnWhole)
{
    const std::string title =
        "\u0E2A\u0E35\u0E48\u0E41\u0E1C\u0E48\u0E19\u0E14\u0E34\u0E19"; // with mai ek over sara ii
    const int line = serif().line_height;
    Screen first(400, 120), second(400, 120);
    inkview::draw_text(first, serif(), 0, 10, 40, 380, line, title, inkview::text_centre);
    inkview::draw_text(second, serif(), 0, 10, 40 - line, 380, 2 * line, "\n" + title, inkview::text_centre);
    const Ink ink = ink_in(first, 0, 0, 400, 120);
    ASSERT_TRUE(ink.any());
    EXPECT_LT(ink.top, 40) << "the tone marks rise above the line";
    EXPECT_FALSE(differing_columns(first, second).any()) << "the first line is drawn as a second one is";
    Screen cut(400, 120);
    inkview::draw_text(cut, serif(), 0, 10, 40, 380, line - 1, title, inkview::text_centre);
    const Ink cut_ink = ink_in(cut, 0, 0, 400, 120);
    EXPECT_GE(cut_ink.top, 40);
    EXPECT_LT(cut_ink.bottom, 40 + line - 1);
}

TEST(LineBreaking, ALongWordIsSplitBetweenClustersNotInsideThem)
{
    // Each base letter keeps its mark, whatever the width.
    const std::string text = "a\u0301e\u0301i\u0301";
    // Width 0 forces a break wherever one is allowed, so whatever stays together here is held
    // together by its cluster and not by the room.
    EXPECT_EQ(lines_of(text, 0), (std::vector<std::string>{"a\u0301", "e\u0301", "i\u0301"}));
    // A ligature is one cluster: "fi" in DejaVu Sans stays whole.
    const auto fi = inkview::layout_text(sans(), "fi", 0, inkview::text_left);
    EXPECT_EQ(fi.size(), 1u);
}

TEST(LineBreaking, ASoftHyphenShowsOnlyWhereTheLineBreaks)
{
    const std::string text = "light\u00ADhouse keeper";
    // Where no break falls on it, the soft hyphen has no width and no visible sign.
    EXPECT_EQ(width_of(text.c_str()), width_of("lighthouse keeper"));
    const int width = widest("light-", "keeper");
    // The soft hyphen stays in the first line's byte range, although the text holds no "-". The
    // visible hyphen is added by the layout, and the line's width below has to include it.
    EXPECT_EQ(lines_of(text, width), (std::vector<std::string>{"light\u00AD", "house", "keeper"}));
    const auto lines = inkview::layout_text(serif(), text, width, inkview::text_left);
    EXPECT_EQ(lines[0].width, width_of("light-"));
    Screen broken(200, 100), written(200, 100);
    // The 30 pixel height keeps the later lines out of the picture; ink from "house" inside the
    // box would count as a difference.
    inkview::draw_text(broken, serif(), 0, 0, 0, width, 30, text, inkview::text_left);
    inkview::draw_text(written, serif(), 0, 0, 0, 200, 30, "light-", inkview::text_left);
    EXPECT_FALSE(differing_columns(broken, written).any()) << "the first line reads \"light-\"";
}

TEST(Shaping, LigaturesKerningJoiningAndMarks)
{
    // A ligature: one glyph for two letters.
    const auto ligature = inkview::placed_glyphs(sans(), "fi", 500, inkview::text_left);
    ASSERT_EQ(ligature.size(), 1u);
    EXPECT_EQ(ligature[0].size(), 1u);

    // A mark composed with its letter when the face has the composed letter.
    EXPECT_EQ(width_of("e\u0301"), width_of("\u00E9"));
    EXPECT_EQ(inkview::placed_glyphs(serif(), "e\u0301", 500, 1)[0].size(), 1u);

    // A mark the face lacks: letter and mark both from a face that has the
    // mark, the mark placed over its letter without advancing.
    const auto marked = inkview::placed_glyphs(serif(), "q\u0301", 500, inkview::text_left);
    ASSERT_EQ(marked[0].size(), 2u);
    EXPECT_NE(marked[0][0].face, 0);
    EXPECT_EQ(marked[0][0].face, marked[0][1].face);
    EXPECT_EQ(marked[0][1].byte, 0u) << "one cluster";
    const inkview::Glyph &q = serif().rendered(marked[0][0].face, marked[0][0].index);
    EXPECT_EQ(width_of("q\u0301"), static_cast<int>((q.advance + 32) >> 6));

    // Arabic letters join: three behs drawn as one connected stroke, while
    // a zero width non-joiner between them leaves gaps.
    const auto gaps_in = [](const std::string &text) {
        Screen screen(300, 60);
        inkview::draw_text(screen, serif(), 0, 10, 10, 280, 40, text, inkview::text_left);
        const Ink ink = ink_in(screen, 0, 0, 300, 60);
        int empty = 0;
        for (int x = ink.left; x <= ink.right; ++x) empty += !ink_in(screen, x, 0, x + 1, 60).any();
        return empty;
    };
    EXPECT_EQ(gaps_in("\u0628\u0628\u0628"), 0);
    EXPECT_GT(gaps_in("\u0628\u200C\u0628\u200C\u0628"), 0);
    const auto joined = inkview::placed_glyphs(serif(), "\u0628\u0628\u0628", 500, inkview::text_left);
    ASSERT_EQ(joined[0].size(), 3u);
    EXPECT_NE(joined[0][1].index, serif().glyph(U'\u0628').index) << "a medial form";
}

TEST(Controls, DrawNothingAndTakeNoRoom)
{
    struct Row {
        const char *name;
        std::string text;
    };
    const Row rows[] = {
        {"c1_first", "\u0080"},    {"next_line", "\u0085"}, {"c1_last", "\u009F"},        {"escape", "\x1B"},
        {"carriage_return", "\r"}, {"delete", "\x7F"},      {"nul_like", "\x01\x02\x03"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(width_of(row.text.c_str()), 0) << row.name;
        EXPECT_EQ(width_of(("a" + row.text + "b").c_str()), width_of("ab")) << row.name;
        Screen screen(100, 40);
        inkview::draw_text(screen, serif(), 0, 0, 0, 100, 40, "x" + row.text + "x", inkview::text_left);
        Screen plain(100, 40);
        inkview::draw_text(plain, serif(), 0, 0, 0, 100, 40, "xx", inkview::text_left);
        EXPECT_FALSE(differing_columns(screen, plain).any()) << row.name;
    }
}

TEST(Fallback, AMissingLetterComesFromAFaceOfTheSameStyle)
{
    // The script face has no "ş": the word comes whole from a regular
    // italic, the nearest relative of handwriting, and the letter written
    // with a combining cedilla takes the same one.
    const auto precomposed = inkview::placed_glyphs(script_font(), "Be\u015Fikta\u015F", 2000, 1);
    const auto decomposed = inkview::placed_glyphs(script_font(), "Bes\u0327ikta\u015F", 2000, 1);
    ASSERT_EQ(precomposed.size(), 1u);
    const PlacedGlyph &letter = precomposed[0][2];
    ASSERT_NE(letter.face, 0);
    const std::string file = script_font().face_file(letter.face);
    EXPECT_EQ(file.find("Bold"), std::string::npos) << file;
    EXPECT_NE(file.find("Italic"), std::string::npos) << file;
    for (const PlacedGlyph &glyph : precomposed[0]) EXPECT_EQ(glyph.face, letter.face) << "the word in one face";
    EXPECT_EQ(decomposed[0][2].face, letter.face);
    EXPECT_EQ(inkview::string_width(script_font(), "Bes\u0327ikta\u015F"),
              inkview::string_width(script_font(), "Be\u015Fikta\u015F"));
}

// Each script from the first face of the list that has it, in the font's
// own style first: the handwriting face takes the italics for the scripts
// that have italics (and for characters of no script), and the upright
// faces for the others, which have no italic tradition.
// Fallback goes by word: a word with a letter that its font lacks is set
// whole in the first face that has all of it, so that no word is set in
// two faces; the words around it stay in the font's own face.
TEST(Fallback, AWordIsNeverSetInTwoFaces)
{
    struct Row {
        const char *name;
        InkFont &(*font)();
        std::string text;
        std::vector<bool> own; // each word in the font's own face
    };
    const Row rows[] = {
        {"polish_in_the_script_face",
         script_font,
         "Zaz\u0307o\u0301\u0142c\u0301 g\u0119s\u0301l\u0105 and more",
         {false, false, true, true}},
        {"turkish_in_the_script_face", script_font, "in Be\u015Fikta\u015F today", {true, false, true}},
        {"polytonic_greek_in_the_serif_face",
         serif,
         "\u1F10\u03BD \u1F00\u03C1\u03C7\u1FC7 \u1F26\u03BD",
         {false, false, false}},
    };
    for (const Row &row : rows) {
        const auto placed = inkview::placed_glyphs(row.font(), row.text, 4000, 1);
        ASSERT_EQ(placed.size(), 1u) << row.name;
        std::vector<std::vector<int>> words(1);
        for (const PlacedGlyph &glyph : placed[0]) {
            if (row.text[glyph.byte] == ' ') {
                words.emplace_back();
                continue;
            }
            words.back().push_back(glyph.face);
        }
        ASSERT_EQ(words.size(), row.own.size()) << row.name;
        for (std::size_t w = 0; w < words.size(); ++w) {
            ASSERT_FALSE(words[w].empty()) << row.name;
            for (const int face : words[w]) EXPECT_EQ(face, words[w][0]) << row.name << " word " << w;
            EXPECT_EQ(words[w][0] == 0, row.own[w]) << row.name << " word " << w;
        }
    }
}

// A character that no face has is drawn as one visible box, the same in
// every font, the script face (whose own box is empty) included.
TEST(Fallback, ACharacterNoFaceHasIsTheTablesVisibleBoxInEveryFont)
{
    for (const char *name : {"LiberationSerif", "Menuetscript", "DejaVuSans", "DroidSans", "SomethingElse"}) {
        InkFont *font = inkview::device().fonts().open_font(name, 24, 1);
        ASSERT_NE(font, nullptr) << name;
        const auto placed = inkview::placed_glyphs(*font, "a\u0378b", 400, 1);
        ASSERT_EQ(placed.size(), 1u) << name;
        ASSERT_EQ(placed[0].size(), 3u) << name;
        const PlacedGlyph &box = placed[0][1];
        EXPECT_EQ(box.index, 0u) << name;
        EXPECT_EQ(std::filesystem::path(font->face_file(box.face)).filename(), "DejaVuSans.ttf") << name;
        const inkview::Glyph &drawn = font->rendered(box.face, box.index);
        EXPECT_GT(std::count_if(drawn.coverage.begin(), drawn.coverage.end(), [](std::uint8_t c) { return c > 128; }),
                  20)
            << name << ": the box shows";
        EXPECT_NE(placed[0][0].face, box.face == 0 ? -1 : box.face) << name;
        inkview::device().fonts().close_font(font);
    }
}

TEST(Fallback, EachScriptComesFromTheFirstListedFaceInTheFontsStyle)
{
    struct Row {
        const char *name;
        InkFont &(*font)();
        std::string text;
        const char *file;
    };
    const Row rows[] = {
        {"serif_hebrew", serif, "\u05E9", "DejaVuSans.ttf"},
        {"serif_arabic", serif, "\u0628", "DejaVuSans.ttf"},
        {"serif_thai", serif, "\u0E20", "Loma.otf"},
        {"serif_cjk", serif, "\u8BFB", "DroidSansFallbackFull.ttf"},
        {"serif_math", serif, "\U0001D49C", "DejaVuMathTeXGyre.ttf"},
        {"serif_emoji", serif, "\U0001F44D", "NotoColorEmoji.ttf"},
        {"serif_emoji_dejavu_has", serif, "\U0001F600", "NotoColorEmoji.ttf"},
        {"serif_flag_letter", serif, "\U0001F1EB", "NotoColorEmoji.ttf"},
        {"serif_emoji_by_its_selector", serif, "\u263A\uFE0F", "NotoColorEmoji.ttf"},
        {"serif_symbol_shown_as_text", serif, "\U0001F5E8", "Symbola_hint.ttf"},
        {"serif_symbol_by_its_selector", serif, "\u263A\uFE0E", "LiberationSerif-Regular.ttf"},
        {"script_latin", script_font, "\u015F", "DejaVuSerif-Italic.ttf"},
        {"script_greek", script_font, "\u03B1", "DejaVuSerif-Italic.ttf"},
        {"script_cyrillic", script_font, "\u0436", "DejaVuSerif-Italic.ttf"},
        {"script_symbol", script_font, "\u2192", "DejaVuSerif-Italic.ttf"},
        {"script_hebrew", script_font, "\u05E9", "DejaVuSans.ttf"},
        {"script_hebrew_pointed", script_font, "\u05E9\u05BC", "DejaVuSans.ttf"},
        {"script_arabic", script_font, "\u0628", "DejaVuSans.ttf"},
        {"script_armenian", script_font, "\u0561", "DejaVuSerif.ttf"},
        {"script_thai", script_font, "\u0E20", "Loma.otf"},
        {"script_cjk", script_font, "\u8BFB", "DroidSansFallbackFull.ttf"},
        {"script_emoji", script_font, "\U0001F44D", "NotoColorEmoji.ttf"},
        {"script_emoji_dejavu_has", script_font, "\U0001F600", "NotoColorEmoji.ttf"},
        {"sans_thai", sans, "\u0E20", "Loma.otf"},
        {"sans_cjk", sans, "\u8BFB", "DroidSansFallbackFull.ttf"},
        {"sans_emoji", sans, "\U0001F44D", "NotoColorEmoji.ttf"},
        {"sans_symbol_shown_as_text", sans, "\U0001F5E8", "Symbola_hint.ttf"},
    };
    for (const Row &row : rows) {
        const auto glyphs = inkview::placed_glyphs(row.font(), row.text, 2000, inkview::text_left);
        ASSERT_EQ(glyphs.size(), 1u) << row.name;
        ASSERT_FALSE(glyphs[0].empty()) << row.name;
        const std::string file = row.font().face_file(glyphs[0][0].face);
        EXPECT_EQ(file.substr(file.rfind('/') + 1), row.file) << row.name;
        EXPECT_NE(glyphs[0][0].index, 0u) << row.name << ": a glyph, not the missing-glyph box";
    }
}

// Emoji, alone, with a skin tone, a presentation selector, as a flag or
// joined into a family, are drawn as outlines of the fallback faces (no
// missing-glyph box, no empty gap) in every device font, and upright in a
// handwriting one.
// Emoji and their sequences (skin tones, flags, joined families, keycaps)
// are one picture each, from the colour emoji face, upright in every font,
// drawn in the page's grays of their colours whatever the text's gray, at
// the size of the font's letters.
TEST(Fallback, EmojiAreOnePictureEachInGray)
{
    struct Row {
        const char *name;
        std::string text;
    };
    const Row rows[] = {
        {"thumbs_up", "\U0001F44D"},
        {"skin_tone", "\U0001F44D\U0001F3FD"},
        {"heart_with_selector", "\u2764\uFE0F"},
        {"flag", "\U0001F1EB\U0001F1F7"},
        {"family", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"keycap", "1\uFE0F\u20E3"},
        {"smile", "\U0001F600"},
        {"books", "\U0001F4DA"},
    };
    for (InkFont *(*font)() : {+[] { return &serif(); }, +[] { return &script_font(); }, +[] { return &sans(); }})
        for (const Row &row : rows) {
            const std::string name = font()->name + " " + row.name;
            const auto glyphs = inkview::placed_glyphs(*font(), row.text, 2000, inkview::text_left);
            ASSERT_EQ(glyphs.size(), 1u) << name;
            ASSERT_EQ(glyphs[0].size(), 1u) << name << ": one picture";
            const PlacedGlyph &glyph = glyphs[0][0];
            EXPECT_NE(glyph.index, 0u) << name << ": a glyph, not the missing-glyph box";
            const std::string file = font()->face_file(glyph.face);
            EXPECT_EQ(std::filesystem::path(file).filename(), "NotoColorEmoji.ttf") << name;
            Screen black(200, 100), gray(200, 100);
            inkview::draw_text(black, *font(), 0, 10, 10, 180, 80, row.text, inkview::text_left);
            inkview::draw_text(gray, *font(), 128, 10, 10, 180, 80, row.text, inkview::text_left);
            const Ink ink = ink_in(black, 0, 0, 200, 100);
            ASSERT_TRUE(ink.any()) << name;
            EXPECT_GE(ink.right - ink.left + 1, font()->size * 3 / 4) << name << ": as wide as a letter";
            EXPECT_LE(ink.right - ink.left + 1, font()->size * 3 / 2) << name;
            std::set<int> levels;
            bool same = true;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 200; ++x) {
                    levels.insert(black.row(y)[x]);
                    same = same && black.row(y)[x] == gray.row(y)[x];
                }
            EXPECT_GT(levels.size(), 8u) << name << ": the picture's own grays";
            EXPECT_TRUE(same) << name << ": not in the text's gray";
        }
}

} // namespace

namespace {

// A hyphenation dictionary in libhyphen's format, written for the test:
// "light-house", "keep-er", "ham-mer", "fê-té", and nothing else.
const inkview::Hyphenator &test_dictionary()
{
    static const std::unique_ptr<inkview::Hyphenator> dictionary = [] {
        const std::filesystem::path path = fixtures::temp_dir() / "hyph_test.dic";
        fixtures::write_file(path, "UTF-8\nLEFTHYPHENMIN 1\nRIGHTHYPHENMIN 1\nt1h\np1e\nm1m\n\u00EA1t\n");
        return inkview::Hyphenator::load(path.string());
    }();
    return *dictionary;
}

std::string hyphenated(const inkview::Hyphenator &dictionary, const std::u32string &word)
{
    std::vector<std::uint8_t> points;
    const std::vector<std::uint32_t> letters(word.begin(), word.end());
    dictionary.points(letters.data(), letters.size(), points);
    std::string out;
    for (std::size_t i = 0; i < word.size(); ++i) {
        // The letters here are ASCII or Latin-1.
        if (word[i] < 0x80) {
            out += static_cast<char>(word[i]);
        } else {
            out += static_cast<char>(0xC0 | (word[i] >> 6));
            out += static_cast<char>(0x80 | (word[i] & 0x3F));
        }
        if (points[i]) out += '-';
    }
    return out;
}

} // namespace

// The dictionary's standard points, whatever the letters' case; a
// dictionary that cannot be read is none, and a language without one of
// its own takes the English one.
TEST(Hyphenation, PointsComeFromTheDictionary)
{
    const inkview::Hyphenator &dictionary = test_dictionary();
    EXPECT_EQ(hyphenated(dictionary, U"lighthouse"), "light-house");
    EXPECT_EQ(hyphenated(dictionary, U"Lighthouse"), "Light-house");
    EXPECT_EQ(hyphenated(dictionary, U"keeper"), "keep-er");
    EXPECT_EQ(hyphenated(dictionary, U"f\u00EAt\u00E9"), "f\u00EA-t\u00E9");
    EXPECT_EQ(hyphenated(dictionary, U"\u00EAt\u00E9"), "\u00EAt\u00E9") << "two letters before a hyphen at least";
    EXPECT_EQ(hyphenated(dictionary, U"hammer"), "ham-mer");
    EXPECT_EQ(hyphenated(dictionary, U"sea"), "sea");
    const std::u32string long_word(inkview::Hyphenator::longest_word + 1, U'm');
    EXPECT_EQ(hyphenated(dictionary, long_word), std::string(long_word.begin(), long_word.end()));

    EXPECT_EQ(inkview::Hyphenator::load((fixtures::temp_dir() / "no-such.dic").string()), nullptr);
    EXPECT_EQ(inkview::Hyphenator::for_language("xx"), inkview::Hyphenator::for_language("en"));
    EXPECT_EQ(inkview::Hyphenator::for_language(""), inkview::Hyphenator::for_language("en"));
    EXPECT_EQ(inkview::Hyphenator::for_language("FR_ca"), inkview::Hyphenator::for_language("fr"));
}

// Running text takes a hyphen where a line would not justify without one,
// never in a URL, an e-mail address or a word with digits, never in other
// text; a word wider than the line breaks at its dictionary's places, or,
// without one, between clusters with a hyphen when its script writes one.
TEST(Hyphenation, OnlyWhereRunningTextNeedsIt)
{
    struct Row {
        const char *name;
        std::string text;
        const char *width_of;
        int flags;
        bool dictionary;
        std::vector<std::string> lines;
        std::vector<bool> hyphens;
    };
    const int running = inkview::text_running;
    const Row rows[] = {
        {"hyphen_where_the_line_would_not_justify",
         "one two lighthouse",
         "one two light-",
         running,
         true,
         {"one two light", "house"},
         {true, false}},
        {"none_where_it_justifies",
         "one two three lighthouse",
         "one two three",
         running,
         true,
         {"one two three", "lighthouse"},
         {false, false}},
        {"none_on_the_last_line", "one lighthouse", "one lighthouse", running, true, {"one lighthouse"}, {false}},
        {"none_in_a_url",
         "one two https://lighthouse.example/",
         "one two https://light-",
         running,
         true,
         {"one two https://", "lighthouse.example/"},
         {false, false}},
        {"none_in_a_domain",
         "one two lighthouse.example",
         "one two lighthouse.",
         running,
         true,
         {"one two", "lighthouse.example"},
         {false, false}},
        {"none_in_an_address",
         "one two keeper@lighthouse",
         "one two keeper@light-",
         running,
         true,
         {"one two", "keeper@lighthouse"},
         {false, false}},
        {"none_in_a_word_with_digits",
         "one two lighthouse2",
         "one two light-",
         running,
         true,
         {"one two", "lighthouse2"},
         {false, false}},
        {"none_in_markup",
         "one two key=\"lighthouse\"",
         "one two key=\"light-",
         running,
         true,
         {"one two", "key=\"lighthouse\""},
         {false, false}},
        {"none_in_a_name_of_code",
         "one two lighthouse_x",
         "one two light-",
         running,
         true,
         {"one two", "lighthouse_x"},
         {false, false}},
        {"none_in_a_title",
         "one two lighthouse",
         "one two light-",
         inkview::text_centre,
         true,
         {"one two", "lighthouse"},
         {false, false}},
        {"none_in_the_details",
         "one two lighthouse",
         "one two light-",
         inkview::text_left,
         true,
         {"one two", "lighthouse"},
         {false, false}},
        {"long_word_at_the_dictionarys_places",
         "lighthousekeeper",
         "lighthousekeep-",
         running,
         true,
         {"lighthousekeep", "er"},
         {true, false}},
        {"long_word_without_a_dictionary",
         "lighthousekeeper",
         "lighthouse-",
         running,
         false,
         {"lighthouse", "keeper"},
         {true, false}},
        {"long_word_elsewhere_is_split_bare",
         "lighthousekeeper",
         "lighthouse",
         inkview::text_left,
         false,
         {"lighthouse", "keeper"},
         {false, false}},
        {"long_url_is_split_bare",
         "https://lighthousekeeper",
         "lighthouse",
         running,
         false,
         {"https://", "lighthouse", "keeper"},
         {false, false, false}},
        {"chinese_takes_no_hyphen",
         "\u8BFB\u8005\u7684\u4E66",
         "\u8BFB\u8005",
         running,
         false,
         {"\u8BFB\u8005", "\u7684\u4E66"},
         {false, false}},
    };
    for (const Row &row : rows) {
        const int w = width_of(row.width_of);
        const auto lines =
            inkview::layout_text(serif(), row.text, w, row.flags, row.dictionary ? &test_dictionary() : nullptr);
        std::vector<std::string> texts;
        std::vector<bool> hyphens;
        for (const auto &line : lines) {
            texts.push_back(row.text.substr(line.begin, line.end - line.begin));
            hyphens.push_back(line.hyphenated);
            EXPECT_LE(line.width, w) << row.name;
        }
        EXPECT_EQ(texts, row.lines) << row.name;
        EXPECT_EQ(hyphens, row.hyphens) << row.name;
    }
}

// The hyphen is drawn: a hyphenated line looks as the same text with a
// hyphen written after it.
TEST(Hyphenation, TheHyphenIsDrawn)
{
    const int w = width_of("one two light-");
    Screen broken(400, 100), written(400, 100);
    inkview::draw_text(broken, serif(), 0, 0, 0, w, 30, "one two lighthouse", inkview::text_running,
                       &test_dictionary());
    inkview::draw_text(written, serif(), 0, 0, 0, w, 30, "one two light-", inkview::text_left);
    EXPECT_FALSE(differing_columns(broken, written).any());
}
