// The description's running text as the page sets it at 600 x 800: in the
// sample book and in three books of the shared corpus (a long English
// description written as HTML, a test book's plain one, and Hebrew, which
// is justified from the right), no gap between two words is wider than
// three spaces: a loose line is stretched, not left ragged.
// In every book of the corpus, at 600 and 758 pixels wide, each line of the
// description but a paragraph's last that has a gap reaches the right
// margin, and no gap is wider than the font's size.
// The program is run for its trace; the description it drew is laid out
// again here, in the same font, width and language, and its gaps measured.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/device.h"
#include "corpus.h"
#include "epub_builder.h"
#include "run_program.h"
#include "text/layout.h"
#include "trace_reader.h"

using namespace std::chrono_literals;

namespace {

struct Drawn {
    std::string font_name;
    int font_size = 0;
    int width = 0;
    std::string text;
};

// The last running text that the program drew, and the font it was drawn
// in ("font("LiberationSerif",24)" in the trace).
std::optional<Drawn> description_of(const std::filesystem::path &book)
{
    const std::filesystem::path trace_file =
        fixtures::temp_dir() / ("gaps-trace-" + std::to_string(std::hash<std::string>{}(book.string())));
    std::filesystem::remove(trace_file);
    const fixtures::ProgramRun run = fixtures::run_program(
        {BOOKINFO_PROGRAM, book.string()},
        {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()}, {"INKVIEW_TRACE", trace_file.string()}},
        120s);
    EXPECT_TRUE(run.exited && run.exit_status == 0) << run.errors;
    std::optional<Drawn> drawn;
    std::string font;
    const trace::Trace trace = trace::Trace::read(trace_file);
    for (const trace::Line &line : trace.lines()) {
        if (line.name == "SetFont" && !line.arguments.empty()) font = line.arguments[0];
        if (line.name != "DrawTextRect" || line.arguments.size() != 6 || line.integer(5) != 8) continue;
        const std::size_t quote = font.find('"'), end = font.rfind('"'), comma = font.rfind(',');
        if (quote == std::string::npos || end <= quote || comma == std::string::npos) continue;
        drawn = Drawn{font.substr(quote + 1, end - quote - 1), std::stoi(font.substr(comma + 1)),
                      static_cast<int>(line.integer(2)), trace::unquote(line.arguments[4])};
    }
    return drawn;
}

// The widest gap between two words of the running text, in spaces of the
// face that draws them: from the first space after a word to the next
// word's first glyph, against the spaces' own advances.
double widest_gap_in_spaces(const Drawn &drawn, int &gaps)
{
    InkFont *font = inkview::device().fonts().open_font(drawn.font_name.c_str(), drawn.font_size, 1);
    if (!font) return -1;
    const auto lines = inkview::placed_glyphs(*font, drawn.text, drawn.width, inkview::text_running,
                                              inkview::Hyphenator::for_language("en"));
    double widest = 0;
    gaps = 0;
    for (const auto &line : lines) {
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (drawn.text[line[i].byte] != ' ' || drawn.text[line[i - 1].byte] == ' ') continue;
            std::size_t j = i;
            while (j < line.size() && drawn.text[line[j].byte] == ' ') ++j;
            if (j == line.size()) continue;
            std::int64_t natural = 0;
            for (std::size_t k = i; k < j; ++k) natural += font->rendered(line[k].face, line[k].index).advance;
            widest = std::max(widest, static_cast<double>(line[j].x - line[i].x) * 64 / static_cast<double>(natural));
            ++gaps;
        }
    }
    inkview::device().fonts().close_font(font);
    return widest;
}

void expect_even_gaps(const std::filesystem::path &book)
{
    const std::optional<Drawn> drawn = description_of(book);
    ASSERT_TRUE(drawn.has_value()) << book << ": no running text drawn";
    ASSERT_GT(drawn->text.size(), 200u) << book << ": the description is too short to tell";
    int gaps = 0;
    const double widest = widest_gap_in_spaces(*drawn, gaps);
    EXPECT_GT(gaps, 30) << book;
    EXPECT_GT(widest, 0.9) << book;
    EXPECT_LE(widest, 3.0) << book;
}

TEST(DescriptionColumn, NoGapWiderThanThreeSpacesInTheSampleBook) { expect_even_gaps(BOOKINFO_SAMPLE_BOOK); }

TEST(DescriptionColumn, NoGapWiderThanThreeSpacesInCorpusBooks)
{
    REQUIRE_CORPUS("epub");
    for (const char *book : {"epub-rs/tests/docs/Metamorphosis-jackson.epub", "w3c-epub-tests/pkg-spine-order.epub",
                             "idpf-epub3-samples/israelsailing.epub"})
        expect_even_gaps(corpus::root() / "epub" / book);
}

// How the lines of a description sit in its column: the most that a
// line with a gap (not a paragraph's last) falls short of the right edge,
// and the widest gap, in pixels.
struct Column {
    int shortest_reach = 0;
    int widest_gap = 0;
};

Column column_of(const Drawn &drawn, int width)
{
    Column column;
    InkFont *font = inkview::device().fonts().open_font(drawn.font_name.c_str(), drawn.font_size, 1);
    if (!font) return {-1, -1};
    const inkview::Hyphenator *english = inkview::Hyphenator::for_language("en");
    const auto lines = inkview::layout_text(*font, drawn.text, width, inkview::text_running, english);
    const auto placed = inkview::placed_glyphs(*font, drawn.text, width, inkview::text_running, english);
    for (std::size_t l = 0; l < placed.size() && l < lines.size(); ++l) {
        const auto &line = placed[l];
        bool gap = false;
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (drawn.text[line[i].byte] != ' ' || drawn.text[line[i - 1].byte] == ' ') continue;
            std::size_t j = i;
            while (j < line.size() && drawn.text[line[j].byte] == ' ') ++j;
            if (j == line.size()) continue;
            gap = true;
            column.widest_gap = std::max(column.widest_gap, line[j].x - line[i].x);
        }
        const bool last = l + 1 == lines.size() || lines[l + 1].begin > lines[l].end + 1 ||
                          drawn.text.find('\n', lines[l].end) < lines[l + 1].begin;
        if (!gap || last || line.empty() || !lines[l].justified) {
            EXPECT_TRUE(!gap || last || !line.empty()) << "line " << l;
            continue;
        }
        const inkview::Glyph &glyph = font->rendered(line.back().face, line.back().index);
        const int reach = line.back().x + static_cast<int>((glyph.advance + 32) >> 6);
        column.shortest_reach = std::max(column.shortest_reach, width - reach);
    }
    // A line with a gap that is not justified is a ragged line inside a
    // paragraph: counted as falling the whole width short.
    for (std::size_t l = 0; l + 1 < lines.size(); ++l)
        if (!lines[l].justified && drawn.text.find('\n', lines[l].end) >= lines[l + 1].begin &&
            drawn.text.substr(lines[l].begin, lines[l].end - lines[l].begin).find(' ') != std::string::npos)
            column.shortest_reach = width;
    inkview::device().fonts().close_font(font);
    return column;
}

std::vector<std::string> corpus_books()
{
    std::vector<std::string> books;
    std::error_code error;
    const std::filesystem::path folder = corpus::root() / "epub";
    if (!std::filesystem::is_directory(folder, error)) return books;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error))
        if (entry.is_regular_file() && entry.path().extension() == ".epub")
            books.push_back(std::filesystem::relative(entry.path(), folder).string());
    std::sort(books.begin(), books.end());
    return books;
}

class CorpusColumn : public testing::TestWithParam<std::string> {};

TEST_P(CorpusColumn, EveryLineWithAGapReachesTheMarginAndNoGapIsWiderThanTheFontsSize)
{
    REQUIRE_CORPUS("epub");
    const std::optional<Drawn> drawn = description_of(corpus::root() / "epub" / GetParam());
    if (!drawn) GTEST_SKIP() << "no description";
    // The page at 600 pixels wide, and at 758 with the same margins.
    for (const int width : {drawn->width, drawn->width + 158}) {
        const Column column = column_of(*drawn, width);
        EXPECT_LE(column.shortest_reach, 2) << "at " << width;
        EXPECT_LE(column.widest_gap, drawn->font_size) << "at " << width;
    }
}

std::string book_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = std::to_string(info.index) + "_" + info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Epub, CorpusColumn, testing::ValuesIn(corpus_books()), book_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusColumn);

} // namespace
