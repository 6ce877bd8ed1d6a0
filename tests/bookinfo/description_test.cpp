// The description flattener: the markup test and its white-space clean-up,
// and the text that the walk over the HTML tree writes, as description to
// text tables. Also the in-place helpers and the walk order on their own.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/HTMLparser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "description.h"
#include "metadata.h"
#include "fixed_text.h"

namespace {

// The flattener works on globals, so each call first puts them back to zero; otherwise a row would
// start from the text and state of the row before it. ASSERT_EQ needs a function returning void,
// and its failure leaves only this helper: the calling test goes on to its own checks.
void flatten(std::string_view description)
{
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    std::memset(DescriptionText, 0, sizeof DescriptionText);
    // text_pending lies outside both zeroed buffers, so it has to be cleared separately.
    text_pending = 0;
    text::assign(BookMetadata.description, description);
    ASSERT_EQ(flatten_description(), FlattenStatus::done);
}

struct FlattenCase {
    const char *name;
    std::string description;
    std::string text;
};

const FlattenCase flatten_cases[] = {
    {"one paragraph", "<p>Hello</p>", "Hello\n"},
    {"paragraphs inside a div", "<div><p>One</p><p>Two</p></div>", "One\nTwo\n"},
    {"sibling paragraphs", "<p>A</p><p>B</p><p>C</p>", "A\nB\nC\n"},
    {"white space between blocks adds nothing", "<p>A</p>\n<div><p>B</p><p>C</p></div>", "A\nB\nC\n"},
    {"inline elements and a line break", "<p>One <b>two</b> three<br/>four</p>", "One two three\nfour\n"},
    {"space between inline elements stays", "<p><b>x</b> <i>y</i></p>", "x y\n"},
    {"plain text keeps its line feed", "Line one\nLine two", "Line one\nLine two\n"},
    {"markup folds line feeds and indentation", "<p>a\n    b</p>", "a b\n"},
    {"a preformatted block becomes one line", "<pre>a\nb</pre>", "a b\n"},
    {"two line breaks", "<p>a<br><br>b</p>", "a\n\nb\n"},
    {"only line breaks", "<br><br/>", "\n\n"},
    {"upper-case tags", "<P>Hi<BR>there</P>", "Hi\nthere\n"},
    {"list items end their lines", "<ul><li>a</li><li>b</li></ul>", "a\nb\n"},
    // Nothing around the description adds a line feed of its own.
    {"inline text ending in a line break", "<b>Bold</b><br/>", "Bold\n"},
    {"bare text with inline elements", "x <i>y</i> <b>z</b>", "x y z\n"},
    {"bare text before a block is a paragraph of its own", "Intro <b>bold</b> more<p>Para</p>",
     "Intro bold more\nPara\n"},
    {"bare text after a block", "<p>A</p>tail", "A\ntail\n"},
    {"stray closing html and body tags close nothing", "<p>a</p></body></html><p>b</p>", "a\nb\n"},
    {"a description that is a whole document", "<html><body><p>a</p><p>b</p></body></html>", "a\nb\n"},
    {"headings and quotes are blocks", "<h1>T</h1><blockquote><p>q</p></blockquote><address>x</address>", "T\nq\nx\n"},
    {"a block of blocks adds no line feed of its own", "<div><div><p>deep</p></div></div>", "deep\n"},
    {"entities are replaced", "<p>Tom &amp; Jerry &eacute;t&#233;</p>", "Tom & Jerry \xc3\xa9t\xc3\xa9\n"},
    {"comments, scripts and styles give nothing", "<p>a<!-- c -->b</p><script>x()</script><style>p{}</style>", "ab\n"},
    {"unclosed paragraph", "<p>unclosed", "unclosed\n"},
    {"stray closing tag", "A</div>B", "AB\n"},
    {"white space alone gives nothing", " \t ", ""},
    {"empty blocks give nothing", "<p></p><div> </div>", ""},
    {"UTF-8 passes through", "<p>\xc5\x93uvre \xe2\x82\xac</p>", "\xc5\x93uvre \xe2\x82\xac\n"},
    // The description is UTF-8 whatever its markup declares.
    {"a meta charset changes no encoding", "<meta charset=\"cp1252\"><p>caf\xc3\xa9 na\xc3\xafve</p>",
     "caf\xc3\xa9 na\xc3\xafve\n"},
    {"nor does an http-equiv content type",
     "<p>\xe6\x97\xa5\xe6\x9c\xac</p><meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
     "<p>\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9</p>",
     "\xe6\x97\xa5\xe6\x9c\xac\n\xe6\x97\xa5\xe6\x9c\xac caf\xc3\xa9\n"},
};

// Lists, definition lists and tables: each item, term, description and row
// ends its line; and white space alone parts two texts on one line, at the
// top level too, but adds nothing before a line feed or at the end.
const FlattenCase item_and_space_cases[] = {
    {"list items", "<p>Also:</p><ul><li>restored;</li><li>forty engravings</li></ul>",
     "Also:\nrestored;\nforty engravings\n"},
    {"an ordered list, indented", "<ol>\n  <li>one</li>\n  <li>two</li>\n</ol><p>end</p>", "one\ntwo\nend\n"},
    {"an indented list that is not markup", "<ul>\n  <li>one</li>\n  <li>two</li>\n</ul>", "one\ntwo\n"},
    {"a paragraph inside an item ends the line once", "<ul><li><p>a</p></li><li>b</li></ul>", "a\nb\n"},
    {"an empty item adds nothing", "<ul><li></li><li> </li><li>b</li></ul>", "b\n"},
    {"definition terms and descriptions", "<dl><dt>Term</dt><dd>Meaning</dd><dt>Other</dt><dd>Too</dd></dl>",
     "Term\nMeaning\nOther\nToo\n"},
    {"table rows", "<table><tr><td>Chidi Okafor</td></tr><tr><td>Winner of the 2020</td></tr></table>",
     "Chidi Okafor\nWinner of the 2020\n"},
    {"table cells without white space between them",
     "<table><tr><td>Jaro</td><td>Velikonoce</td><th><b>V</b></th></tr><tr><td></td><td>x</td></tr></table>",
     "Jaro Velikonoce V\nx\n"},
    {"a nested list item starts its line",
     "<ul><li>Proškovi<ul><li>Barunka</li><li>Viktorka</li></ul>tail</li><li>next</li></ul>",
     "Proškovi\nBarunka\nViktorka\ntail\nnext\n"},
    {"a nested definition list", "<dl><dd>outer<dl><dt>term</dt></dl></dd></dl>", "outer\nterm\n"},
    {"inline elements inside an item stay on its line", "<ul><li>a <b>b</b> <i>c</i></li></ul>", "a b c\n"},
    {"table cells parted by white space",
     "<p>Prize</p><table>\n<tr>\n<td>a</td>\n<td>b</td>\n</tr>\n<tr><td>c</td> <td>d</td></tr>\n</table>",
     "Prize\na b\nc d\n"},
    // calibre's --comments, written into dc:description as is.
    {"calibre comments", "<p>First paragraph.</p><ul><li>one item</li><li>two item</li></ul><p><i>x</i> <b>y</b></p>",
     "First paragraph.\none item\ntwo item\nx y\n"},
    {"two inline elements at the top level", "<i>x</i> <b>y</b>", "x y"},
    {"a line feed between them, not markup", "<i>x</i>\n<b>y</b>", "x\ny"},
    {"a line feed between them, markup", "<i>x</i>\n <b>y</b></p>", "x y"},
    {"an inline element before a block", "<b>x</b> <p>y</p>", "x y\n"},
    {"blank before the end adds nothing", "<b>x</b> \n ", "x"},
    {"blank before a line break adds nothing", "<b>x</b> <br/> <b>y</b>", "x\ny"},
    {"blank before a block's end adds nothing", "<p><b>x</b> </p> <p>y</p>", "x\ny\n"},
    {"blank at a line's start adds nothing", "<p>a</p> <b>x</b>", "a\nx"},
    {"several blanks in a row give the first", "<b>x</b> <!-- c --> <i></i>\t<b>y</b></div>", "x y"},
};

TEST(FlattenDescription, ItemsAndSpaces)
{
    for (const FlattenCase &row : item_and_space_cases) {
        SCOPED_TRACE(row.name);
        flatten(row.description);
        EXPECT_EQ(std::string(DescriptionText), row.text);
    }
}

TEST(FlattenDescription, Text)
{
    for (const FlattenCase &row : flatten_cases) {
        SCOPED_TRACE(row.name);
        flatten(row.description);
        // The whole text is compared, so a missing or doubled final line feed fails the row.
        // EXPECT rather than ASSERT lets the remaining rows run.
        EXPECT_EQ(std::string(DescriptionText), row.text);
    }
}

// Stage one changes the description in place only when it holds a closing
// block tag, in either letter case.
struct CleanupCase {
    const char *name;
    std::string description;
    std::string cleaned;
};

const CleanupCase cleanup_cases[] = {
    {"no closing tag: plain text, a line after a blank one loses its indentation", "a\n\n  b<br>", "a\n\nb<br>"},
    {"plain text: lines at the margin keep their line feeds", "Line one\nLine two\n\nThree",
     "Line one\nLine two\n\nThree"},
    // A description pretty-printed with its package document.
    {"plain text: blank lines at either end go, indented lines join",
     "\n          A book about\n          reading\n        ", "A book about reading"},
    {"plain text: paragraphs of indented lines", "\n\n  First line\n  and more.\n\n \t\n  Second.\n  \n",
     "First line and more.\n\n\nSecond."},
    {"plain text: the space before an indented line goes with it", "a  \r\n   b\n\tc", "a b c"},
    {"plain text: a line at the margin after indented ones", "  a\n  b\nc", "a b\nc"},
    {"plain text of white space alone", " \n\t\n  ", ""},
    {"line feed and spaces become one space", "<p>a\n   b</p>", "<p>a b</p>"},
    {"carriage return run keeps the carriage return", "<p>a\r\n\t b</p>", "<p>a\rb</p>"},
    {"closing tag in capitals counts", "<P>a\nb</P>", "<P>a b</P>"},
    {"closing line break tag counts", "a\nb</br>", "a b</br>"},
    {"tab run keeps the tab", "</p>\t \n", "</p>\t"},
};

TEST(FlattenDescription, MarkupCleanup)
{
    for (const CleanupCase &row : cleanup_cases) {
        SCOPED_TRACE(row.name);
        flatten(row.description);
        // The clean-up edits BookMetadata.description itself, so its result can still be read
        // there after the whole flattening has run.
        EXPECT_EQ(std::string(BookMetadata.description), row.cleaned);
    }
}

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the last lead byte, then compares the
// length that byte announces with the bytes present. For "\xe2\x82" start stops at 1, the lead E2
// asks for three bytes and only two are there: false.
bool ends_on_character_boundary(std::string_view text)
{
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    // No lead byte was found: either the text is empty, which counts as a boundary, or it consists
    // of continuation bytes alone, which does not.
    if (start == 0) return text.empty();
    const unsigned char lead = static_cast<unsigned char>(text[start - 1]);
    // The loop has already passed over 80 to BF, so the final 2 stands for leads from C0 to DF.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return text.size() - (start - 1) == length;
}

// Descriptions whose text fills DescriptionText: the text is cut on a
// character boundary, at its last whole word where it has words, and ends
// with an ellipsis, all within the capacity.
struct OverflowCase {
    const char *name;
    std::string description;
    std::size_t expected_length;
    std::string_view expected_end;
};

constexpr std::string_view ellipsis = "\xe2\x80\xa6";

const OverflowCase overflow_cases[] = {
    // One word that fills the text: cut on a character boundary.
    {"plain text of the full capacity", repeated("x", 20479), 20476 + 3, "xx\xe2\x80\xa6"},
    // Not UTF-8: the reader takes it as Latin-1, each byte becoming two.
    {"bytes that double in size", repeated("\xff", 20000), 20476 + 3, "\xc3\xbf\xe2\x80\xa6"},
    {"many line breaks", repeated("<br>", 5119) + "abc", 5119 + 3 + 1, "\nabc\n"},
    // Text of 20478 bytes and its line feed fill the capacity exactly.
    {"three-byte characters", repeated("\xe2\x82\xac", 6826), 20479, "\xe2\x82\xac\n"},
    // "word " 4095 times and "word": the cut for the ellipsis splits the
    // last word, which goes with the space before it.
    {"words", repeated("word ", 5000), 4094 * 5 + 4 + 3, "word word\xe2\x80\xa6"},
    // Latin-1 "été " 5119 times and "été": the text doubles to beyond the
    // capacity; "été " is six bytes in UTF-8, and the cut splits the
    // 3413th word, which goes with the space before it.
    {"words that double in size", repeated("\xe9t\xe9 ", 6000), 3412 * 6 - 1 + 3, " \xc3\xa9t\xc3\xa9\xe2\x80\xa6"},
};

TEST(FlattenDescription, TextBeyondCapacityIsCut)
{
    for (const OverflowCase &row : overflow_cases) {
        SCOPED_TRACE(row.name);
        flatten(row.description);
        const std::string_view text(DescriptionText, text::length(DescriptionText));
        EXPECT_EQ(text.size(), row.expected_length);
        EXPECT_LT(text.size(), sizeof DescriptionText);
        EXPECT_TRUE(text.ends_with(row.expected_end))
            << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
        EXPECT_TRUE(ends_on_character_boundary(text));
    }
}

// A description that the metadata reader cut at its field's capacity ends
// in the middle of whatever it was cut in: its last word goes.
struct ReaderCutCase {
    const char *name;
    std::string description;
    std::string text;
};

const ReaderCutCase reader_cut_cases[] = {
    {"in a word", "<p>The end of the description b", "The end of the description\xe2\x80\xa6"},
    {"after a space", "<p>The end of the description ", "The end of the description\xe2\x80\xa6"},
    {"in a tag after a paragraph", "<p>Whole words.</p><p cla", "Whole words.\xe2\x80\xa6"},
    {"in an entity", "<p>Tom &am", "Tom\xe2\x80\xa6"},
    {"in ideographs", "<p>\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac\xe2\x80\xa6"},
    {"in a word after ideographs",
     "<p>\xe6\x97\xa5"
     "abc",
     "\xe6\x97\xa5\xe2\x80\xa6"},
    {"in plain text", "Two lines\nof plain te", "Two lines\nof plain\xe2\x80\xa6"},
    {"in plain text after a space", "\n    Indented\n    and cut ", "Indented and cut\xe2\x80\xa6"},
    {"in the only word", "<p>Incomprehensib", "Incomprehensib\xe2\x80\xa6"},
};

TEST(FlattenDescription, DescriptionCutByTheReaderEndsAtAWholeWord)
{
    for (const ReaderCutCase &row : reader_cut_cases) {
        SCOPED_TRACE(row.name);
        description_cut = true;
        flatten(row.description);
        description_cut = false;
        EXPECT_EQ(std::string(DescriptionText), row.text);
    }
}

TEST(FlattenDescription, NestingWithinTheReadersDepth)
{
    // The closing tag makes the clean-up stage run on these descriptions too. The deeper one below
    // takes 6000 * 3 + 8 = 18008 bytes, so it reaches the reader uncut, and flatten still demands
    // the status done for it.
    flatten(repeated("<b>", 200) + "deep" + "</p>");
    EXPECT_EQ(std::string(DescriptionText), "deep");
    // Deeper than the HTML reader goes: its text is dropped, nothing breaks.
    flatten(repeated("<b>", 6000) + "deep" + "</p>");
    EXPECT_EQ(std::string(DescriptionText), "");
}

struct SqueezeCase {
    const char *name;
    std::string input;
    std::string output;
};

const SqueezeCase squeeze_cases[] = {
    {"runs become their first character", "a \t b\n\n c", "a b\nc"},
    {"every white-space class member", "x\v\f\r y", "x\vy"},
    {"bytes above 127 are not white space",
     "a\xa0\xa0"
     "b\xc2\xa0 c",
     "a\xa0\xa0"
     "b\xc2\xa0 c"},
    {"leading and trailing runs", "  a  ", " a "},
    {"empty text", "", ""},
};

TEST(SqueezeWhitespace, Runs)
{
    for (const SqueezeCase &row : squeeze_cases) {
        SCOPED_TRACE(row.name);
        // The function works in place and needs writable memory. A heap buffer of exactly the text
        // and its terminator lets ASan notice an access one byte too far.
        std::vector<char> buffer(row.input.begin(), row.input.end());
        buffer.push_back('\0');
        squeeze_whitespace(buffer.data());
        EXPECT_EQ(std::string(buffer.data()), row.output);
    }
}

TEST(ReplaceChar, EveryOccurrenceUpToTheTerminator)
{
    // The array holds nine bytes: eight written out and the implicit terminator. Both strings are
    // built with the explicit length 8, so the comparison goes past the embedded zero and shows
    // that the line feed behind it was left alone.
    char buffer[] = "a\nb\n\nc\0\n";
    replace_char(buffer, '\n', ' ');
    EXPECT_EQ(std::string(buffer, sizeof buffer - 1), std::string("a b  c\0\n", 8));
}

// The callback receives nothing but the node, so the visits are gathered in this shared list; each
// walk has to clear it first.
std::vector<std::string> visited;
void record_visit(xmlNode *node)
{
    // Nodes other than elements, here texts and comments, are recorded as "#".
    visited.push_back(node->type == XML_ELEMENT_NODE ? reinterpret_cast<const char *>(node->name) : "#");
}

xmlNode *element(xmlNode *parent, const char *name)
{
    return xmlNewChild(parent, nullptr, reinterpret_cast<const xmlChar *>(name), nullptr);
}

void add_text(xmlNode *parent, const char *content)
{
    // The new node is not handed back, because libxml2 may merge it into a neighbouring text node
    // and free it.
    xmlAddChild(parent, xmlNewText(reinterpret_cast<const xmlChar *>(content)));
}

// Built by hand: the HTML reader would not give top-level siblings.
//   <div><p>a<b>b</b></p><!--c--><i>d</i></div><span>e</span><em/>
TEST(WalkPostOrder, ChildrenBeforeParentsSiblingsInOrder)
{
    const owned::XmlDocument document(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
    xmlNode *div = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("div"));
    xmlDocSetRootElement(document.get(), div);
    xmlNode *p = element(div, "p");
    add_text(p, "a");
    add_text(element(p, "b"), "b");
    xmlAddChild(div, xmlNewComment(reinterpret_cast<const xmlChar *>("c")));
    add_text(element(div, "i"), "d");
    xmlNode *span = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("span"));
    add_text(span, "e");
    xmlAddSibling(div, span);
    xmlAddSibling(div, xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("em")));
    visited.clear();
    walk_post_order(div, record_visit);
    const std::vector<std::string> expected = {"#", "#", "b", "p", "#", "#", "i", "div", "#", "span", "em"};
    EXPECT_EQ(visited, expected);
}

TEST(WalkPostOrder, StartsAnywhereAndStaysAmongTheStartsSiblings)
{
    const owned::XmlDocument document(xmlNewDoc(reinterpret_cast<const xmlChar *>("1.0")));
    xmlNode *root = xmlNewNode(nullptr, reinterpret_cast<const xmlChar *>("root"));
    xmlDocSetRootElement(document.get(), root);
    element(root, "first");
    xmlNode *second = element(root, "second");
    add_text(second, "x");
    element(root, "third");
    visited.clear();
    walk_post_order(second, record_visit);
    const std::vector<std::string> expected = {"#", "second", "third"};
    EXPECT_EQ(visited, expected);
    visited.clear();
    walk_post_order(nullptr, record_visit);
    EXPECT_TRUE(visited.empty());
}

} // namespace
