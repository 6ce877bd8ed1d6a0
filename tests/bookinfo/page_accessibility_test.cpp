// The accessibility lines on the page, on the host library: a long
// summary takes three lines of the detail block and ends in an ellipsis,
// whatever the language, and a block made taller by the lines is measured
// and laid out like any other, the cover centred beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "accessibility.h"
#include "bookinfo.h"
#include "page_harness.h"

namespace {

using page_test::Outcome;
using page_test::Session;

std::string argument(const trace::Line &line, std::size_t i) { return trace::unquote(line.arguments.at(i)); }

struct Block {
    std::string text;
    int measured = -1; // its height as the layout measured it
    int y = 0, height = 0, cover_y = 0;
};

// The detail block as drawn, with the measurement of that same text.
Block detail_block(const Outcome &outcome)
{
    Block block;
    const std::vector<trace::Line> drawn = outcome.trace.calls("DrawTextRect");
    EXPECT_EQ(drawn.size(), 4u);
    if (drawn.size() < 3) return block;
    block.text = argument(drawn[2], 4);
    block.y = std::stoi(drawn[2].arguments.at(1));
    block.height = std::stoi(drawn[2].arguments.at(3));
    for (const trace::Line &line : outcome.trace.calls("TextRectHeight"))
        if (argument(line, 1) == block.text) block.measured = static_cast<int>(line.result_integer());
    for (const trace::Line &line : outcome.trace.calls("DrawBitmap"))
        if (line.arguments.at(0) == "25") block.cover_y = std::stoi(line.arguments.at(1));
    return block;
}

// 2,000 characters of words of one to nine letters.
std::string long_summary()
{
    std::string text;
    for (std::size_t i = 0; text.size() < 2000; ++i)
        text += std::string(1 + i % 9, static_cast<char>('a' + i % 26)) + " ";
    text.resize(2000);
    if (text.back() == ' ') text.back() = 'z';
    return text;
}

void declare(const std::string &summary)
{
    std::memset(&BookAccessibility, 0, sizeof BookAccessibility);
    BookAccessibility.declared = true;
    std::strncpy(BookAccessibility.summary, summary.c_str(), sizeof BookAccessibility.summary - 1);
}

struct LanguageRow {
    const char *config;
    const char *reading; // the one line a declaration without features gives
    const char *summary; // the summary's label
};

// The block of three short detail lines and the reading line is the
// height of three lines more than the reading line alone; the long
// summary takes exactly that.
TEST(PageAccessibility, ALongSummaryTakesThreeLinesAndEndsInAnEllipsis)
{
    const LanguageRow rows[] = {{"language = en\n", "Reading : text can be enlarged\n", "Summary : "},
                                {"language = fr\n", "Lecture : texte agrandissable\n", "Accessibilité : "}};
    const std::string summary = long_summary();
    for (const LanguageRow &row : rows) {
        SCOPED_TRACE(row.config);
        const Outcome with_summary = page_test::run(Session().with_config(row.config).with_setup([&summary] {
            page_test::clear_details();
            declare(summary);
        }));
        const Outcome three_lines = page_test::run(Session().with_config(row.config).with_setup([] {
            page_test::clear_details();
            page_test::set_text(BookMetadata.series, "S");
            page_test::set_text(BookMetadata.series_index, "2");
            page_test::set_text(BookMetadata.translators, "T");
            declare("");
        }));
        ASSERT_EQ(with_summary.exit_status, 0) << with_summary.err;
        ASSERT_EQ(three_lines.exit_status, 0) << three_lines.err;
        const Block block = detail_block(with_summary);
        ASSERT_TRUE(block.text.starts_with(std::string(row.reading) + row.summary)) << block.text;
        ASSERT_TRUE(block.text.ends_with("\u2026\n")) << block.text;
        const std::size_t start = std::strlen(row.reading) + std::strlen(row.summary);
        const std::string kept = block.text.substr(start, block.text.size() - start - 4);
        EXPECT_GT(kept.size(), 100u);
        EXPECT_TRUE(summary.starts_with(kept));
        EXPECT_EQ(summary.at(kept.size()), ' ') << "cut inside a word";
        const Block reference = detail_block(three_lines);
        EXPECT_GT(block.measured, 0);
        EXPECT_EQ(block.measured, reference.measured);
    }
}

// The known book with every line: the block is taller than the cover,
// which is centred on it.
TEST(PageAccessibility, TheCoverStaysCentredOnATallerBlock)
{
    const Outcome outcome = page_test::run(Session().with_config("language = en\n").with_setup([] {
        declare("Screen reader friendly.");
        BookAccessibility.sufficient_alone = accessibility::textual;
        BookAccessibility.features = 1u << accessibility::table_of_contents | 1u << accessibility::mathml;
        BookAccessibility.hazards = 1u << accessibility::no_hazard;
        BookAccessibility.conformance = {2, 21, 11};
    }));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    const Block block = detail_block(outcome);
    EXPECT_TRUE(block.text.ends_with("Language : en\n"
                                     "Reading : readable aloud or in braille, text can be enlarged\n"
                                     "Conformance : WCAG 2.1 level AA\n"
                                     "Navigation : table of contents\n"
                                     "Rich content : formulas in MathML\n"
                                     "Hazards : none\n"
                                     "Summary : Screen reader friendly.\n"))
        << block.text;
    EXPECT_GT(block.measured, 160);
    EXPECT_EQ(block.height, block.measured);
    EXPECT_EQ(block.cover_y, block.y + (block.measured - 160) / 2);
}

} // namespace
