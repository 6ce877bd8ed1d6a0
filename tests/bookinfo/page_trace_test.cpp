// The trace reader that the page tests stand on: names, arguments split
// only at the top level, results, events and quoted texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_reader.h"

namespace {

// One case for the reader: a line of trace text and each part that parse_line must find in it. The
// name becomes the end of the test's name, so it has to be unique among the rows and made of
// letters, digits or underscores.
struct LineRow {
    const char *name;
    std::string text;
    // True for a line that starts with "-> "; the arrow is then not part of the call's name.
    bool event;
    std::string call;
    // The arguments as written in the trace: quotes and backslashes stay, as unquote is a separate
    // step, but the space after a separating comma is gone.
    std::vector<std::string> arguments;
    // Kept apart from the result's text, which is empty when the line has no " = " part.
    bool has_result;
    std::string result;
};

class TraceLines : public testing::TestWithParam<LineRow> {};

// The checks are all EXPECT, so one wrong part doesn't hide the state of the others.
TEST_P(TraceLines, AreTakenApart)
{
    const LineRow &row = GetParam();
    const trace::Line line = trace::parse_line(row.text);
    EXPECT_EQ(line.event, row.event);
    EXPECT_EQ(line.name, row.call);
    EXPECT_EQ(line.arguments, row.arguments);
    EXPECT_EQ(line.has_result, row.has_result);
    EXPECT_EQ(line.result, row.result);
}

// The string rows hold the characters that would mislead a plain split: in "a, b) (c" neither the
// comma nor the parenthesis counts, and after \"hi\" the string goes on, so ", then" still belongs
// to the single argument. In the nested row the comma before 24 lies inside font(...), which
// leaves two arguments, not three.
INSTANTIATE_TEST_SUITE_P(Lines, TraceLines,
                         testing::Values(LineRow{"NoArguments", "ClearScreen()", false, "ClearScreen", {}, false, ""},
                                         LineRow{"Integers",
                                                 "DrawTextRect(25, 92, 550, 80, \"Title\", 2)",
                                                 false,
                                                 "DrawTextRect",
                                                 {"25", "92", "550", "80", "\"Title\"", "2"},
                                                 false,
                                                 ""},
                                         LineRow{"CommaAndParenthesesInAString",
                                                 "StringWidth(\"a, b) (c\") = 40",
                                                 false,
                                                 "StringWidth",
                                                 {"\"a, b) (c\""},
                                                 true,
                                                 "40"},
                                         LineRow{"EscapedQuote",
                                                 "StringWidth(\"say \\\"hi\\\", then\") = 7",
                                                 false,
                                                 "StringWidth",
                                                 {"\"say \\\"hi\\\", then\""},
                                                 true,
                                                 "7"},
                                         LineRow{"NestedRecord",
                                                 "SetFont(font(\"DroidSans\",24), 0x000000)",
                                                 false,
                                                 "SetFont",
                                                 {"font(\"DroidSans\",24)", "0x000000"},
                                                 false,
                                                 ""},
                                         LineRow{"QuotedResult",
                                                 "ReadString(config, \"language\", \"en\") = \"fr\"",
                                                 false,
                                                 "ReadString",
                                                 {"config", "\"language\"", "\"en\""},
                                                 true,
                                                 "\"fr\""},
                                         LineRow{"Event",
                                                 "-> page_event_handler(29, 300, 400)",
                                                 true,
                                                 "page_event_handler",
                                                 {"29", "300", "400"},
                                                 false,
                                                 ""}),
                         [](const auto &test) { return std::string(test.param.name); });

TEST(TraceTexts, UnquoteUndoesTheEscapes)
{
    // Unescaped by the compiler, the input still holds backslash sequences between its quotes; the
    // result is seven characters: a, newline, b, tab, backslash, quote and the byte 1.
    EXPECT_EQ(trace::unquote("\"a\\nb\\t\\\\\\\"\\x01\""), std::string("a\nb\t\\\"\x01"));
    // Text without quotes comes back unchanged, so a null and the string "null" can be told apart
    // only before unquoting.
    EXPECT_EQ(trace::unquote("null"), "null");
    // Arguments are counted from 0, and a hexadecimal one is read by its 0x prefix: index 4 gives
    // 16777215.
    EXPECT_EQ(trace::parse_line("FillArea(1, 2, 3, 4, 0xFFFFFF)").integer(4), 0xFFFFFF);
}

TEST(TraceTexts, CommentLinesBelongToTheLineBefore)
{
    const trace::Trace read = trace::Trace::parse("GetBookCover(\"a.epub\", 120, 160) = null\n"
                                                  "# no package document\n"
                                                  "# second remark\n"
                                                  "ClearScreen()\n");
    // Four lines of text make two entries, since remarks get none of their own; the test stops
    // here on another count because the checks below index both.
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].name, "GetBookCover");
    // Remarks keep their order and lose the leading "# ".
    EXPECT_EQ(read[0].comments, (std::vector<std::string>{"no package document", "second remark"}));
    EXPECT_EQ(read[1].text, "ClearScreen()");
    // The remarks stand directly above this call, yet must not be attached to it.
    EXPECT_TRUE(read[1].comments.empty());
}

} // namespace
