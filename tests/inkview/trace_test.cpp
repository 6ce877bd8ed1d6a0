// The trace's line format: strings and their escapes, colours, records,
// fonts, handlers by name and by number.
#include <string>

#include <gtest/gtest.h>

#include "device/device.h"
#include "text/fonts.h"
#include "trace/trace.h"

namespace trace = inkview::trace;

// External linkage and an unmangled C symbol let this handler be found by exactly the text the
// handler test expects. Moving it into the unnamed namespace below would take that symbol name
// away.
extern "C" int trace_test_handler(int, int, int) { return 0; }

namespace {

int unnamed_handler(int, int, int) { return 0; }
// Returns a different value from unnamed_handler, so the two bodies cannot be merged into one
// address; the handler test needs two distinct pointers.
int other_unnamed_handler(int, int, int) { return 1; }

TEST(TraceFormat, StringsAreQuotedAndEscaped)
{
    struct Row {
        const char *name;
        const char *text;
        const char *expected;
    };
    // A hex escape runs on for as long as hex digits follow, so "\xA9rie" works only because r is
    // not one. Null gives a bare null, while an empty string still gets its quotes.
    const Row rows[] = {
        {"plain", "Fatal error", "\"Fatal error\""},
        {"empty", "", "\"\""},
        {"quote_and_backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"newline_return_tab", "1\n2\r3\t4", "\"1\\n2\\r3\\t4\""},
        {"other_controls_as_hex", "\x01\x1F\x7F", "\"\\x01\\x1F\\x7F\""},
        {"utf8_as_is", "S\xC3\xA9rie : \xE8\xAF\xBB", "\"S\xC3\xA9rie : \xE8\xAF\xBB\""},
        {"high_bytes_as_is", "\xFF\x80", "\"\xFF\x80\""},
        {"null", nullptr, "null"},
    };
    for (const Row &row : rows) EXPECT_EQ(trace::format(row.text), row.expected) << row.name;
}

TEST(TraceFormat, ValuesAndRecords)
{
    // 142 is the row length in bytes: 568 pixels at 2 bits each is 1136 bits, or 142 bytes.
    const ibitmap bitmap{568, 16, 2, 142};
    InkCanvas canvas{600, 800, 600, 8, nullptr};
    const InkFileType type{"epub", "EPUB book", "", "Reader,Other Reader"};
    const InkFileType no_programs{"epub", "EPUB book", "", nullptr};
    struct Row {
        const char *name;
        std::string actual;
        const char *expected;
    };
    // Each actual text is built while the array is initialised, before the first comparison. The
    // casts on nullptr pick the overload under test. Colour 0x0A0B0C has a leading zero in every
    // byte, so it shows both the padding to six digits and the upper case. The config row borrows
    // the canvas address merely as a non-null pointer, since the expected text holds no field
    // values.
    const Row rows[] = {
        {"integer", trace::format(-42), "-42"},
        {"colour_black", trace::format(trace::Colour{0}), "0x000000"},
        {"colour_white", trace::format(trace::Colour{0xFFFFFF}), "0xFFFFFF"},
        {"colour_gray", trace::format(trace::Colour{0x0A0B0C}), "0x0A0B0C"},
        {"bitmap", trace::format(&bitmap), "ibitmap(568x16x2)"},
        {"null_bitmap", trace::format(static_cast<const ibitmap *>(nullptr)), "null"},
        {"canvas", trace::format(&canvas), "canvas(600x800)"},
        {"config", trace::format(reinterpret_cast<const InkConfig *>(&canvas)), "config"},
        {"null_config", trace::format(static_cast<const InkConfig *>(nullptr)), "null"},
        {"file_type", trace::format(&type), "filetype(\"Reader,Other Reader\")"},
        {"file_type_without_programs", trace::format(&no_programs), "filetype(\"\")"},
        {"null_font", inkview::device().trace().format_font(static_cast<const InkFont *>(nullptr)), "null"},
        {"call_without_result", trace::call_line("FullUpdate", {}, nullptr), "FullUpdate()"},
    };
    for (const Row &row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
    const std::string result = "12";
    // Arguments arrive already formatted, so the quotes around ab come from format, not call_line.
    // A null result pointer drops the " = " part.
    EXPECT_EQ(trace::call_line("StringWidth", {trace::format("ab")}, &result), "StringWidth(\"ab\") = 12");
    EXPECT_EQ(trace::call_line("FillArea", {"1", "2", "3", "4", trace::format(trace::Colour{0xFFFFFF})}, nullptr),
              "FillArea(1, 2, 3, 4, 0xFFFFFF)");
}

TEST(TraceFormat, FontsByNameAndSizeWhileOpen)
{
    InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 18, 1);
    // Stops the test here, as the later steps need an open font.
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(inkview::device().trace().format_font(font), "font(\"LiberationSerif\",18)");
    inkview::device().fonts().close_font(font);
    // The pointer value is the same as before, so the text depends on whether the font is still
    // open.
    EXPECT_EQ(inkview::device().trace().format_font(font), "font(closed)");
}

TEST(TraceFormat, HandlersByNameElseByNumber)
{
    EXPECT_EQ(inkview::device().trace().format_handler(&trace_test_handler), "trace_test_handler");
    EXPECT_EQ(inkview::device().trace().format_handler(static_cast<InkHandler>(nullptr)), "null");
    const std::string first = inkview::device().trace().format_handler(&unnamed_handler);
    const std::string second = inkview::device().trace().format_handler(&other_unnamed_handler);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // number itself open.
    EXPECT_EQ(first.rfind("handler#", 0), 0u) << first;
    EXPECT_EQ(second.rfind("handler#", 0), 0u) << second;
    EXPECT_NE(first, second);
    // Asked again after another handler has been formatted, to show that the first number is
    // remembered rather than handed out anew on each call.
    EXPECT_EQ(inkview::device().trace().format_handler(&unnamed_handler), first) << "a handler keeps its number";
}

} // namespace
