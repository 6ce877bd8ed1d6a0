// The description flattener. A description that contains a closing block
// tag is markup: its line feeds are layout, so they become spaces and white
// space collapses. Either way the HTML reader parses it, and a children-first
// walk writes the text of the tree with line feeds for "br" elements and
// after block elements that hold text.
//
// Each text node contributes its own text when the walk reaches it, so the
// pieces come once each and in document order, and a "br" line feed stands
// between the texts around it: <p>One <b>two</b><br/>three</p> gives
// "One two\nthree\n". List items, definition terms and descriptions and
// table rows end their lines as blocks do. White space alone counts only
// where it parts two pieces of text on one line: <i>x</i> <b>y</b> gives
// "x y", while the white space between two blocks, or before a line break
// or the end, adds nothing. A list item that starts inside another item's
// line (a nested list) starts a line of its own, and the cells of a table
// row are parted by a space: <tr><td>Jaro</td><td>Velikonoce</td></tr>
// gives "Jaro Velikonoce\n".
//
// A description that is not markup is plain text, often indented as the
// package document around it was pretty-printed:
//
//   <dc:description>
//         A book about
//         reading
//       </dc:description>
//
// Its blank lines at either end go, and a line feed followed by
// indentation is that layout, not the text's: it becomes one space. Lines
// that start at the margin keep their line feeds, and a line after a blank
// one keeps its break but not its indentation.
//
// A description cut short (longer than BookMetadata.description or than
// DescriptionText) ends at its last whole word, followed by "…".
#include "description.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string_view>

#include <libxml/HTMLparser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "fixed_text.h"
#include "metadata.h"

char DescriptionText[20480];
int text_pending;

namespace {

constexpr const char *closing_tags =
    "</body>|</html>|</br>|</div>|</p>|</h1>|</h2>|</h3>|</h4>|</h5>|</h6>|</pre>|</blockquote>|</address>";
constexpr int expression_flags = REG_EXTENDED | REG_ICASE | REG_NOSUB; // 11
// The description is UTF-8 already (the package document's parser made it
// so): a "meta" element inside it that names a charset, or an http-equiv
// content type, must not switch the reader to another encoding mid-text,
// so the reader ignores such declarations. No encoding is named: bytes that
// are not UTF-8 still make it read the rest as Latin-1, which keeps the
// flattened text UTF-8 whatever it was given. Blank texts are kept (no
// HTML_PARSE_NOBLANKS): the reader would drop those between two elements
// at the top level, and with them the space in <i>x</i> <b>y</b>; the walk
// decides which blanks count.
constexpr int html_options =
    HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED | HTML_PARSE_IGNORE_ENC; // 0x202060

const char *const block_elements[] = {"div", "p",          "h1",      "h2", "h3", "h4", "h5", "h6",
                                      "pre", "blockquote", "address", "li", "dt", "dd", "tr"};

// The description inside one html element. Asked not to imply html and
// body elements, libxml2's HTML reader nests every top-level element after
// the first inside the first: <p>A</p><p>B</p> would read as A, then B
// inside A's paragraph. Inside an explicit html element the description's
// own elements stay siblings, as written, and bare text still gets the
// paragraph the reader gives it at the top level. Being neither a block nor
// a line break, the wrapper itself adds nothing to the text.
constexpr std::string_view wrapper_open = "<html>";
constexpr std::string_view wrapper_close = "</html>";
char wrapped[sizeof BookMetadata.description + wrapper_open.size() + wrapper_close.size()];

bool only_space(std::string_view text)
{
    for (const char byte : text)
        if (!text::is_space(byte)) return false;
    return true;
}

bool named(const xmlNode *node, const char *name)
{
    return xmlStrcmp(node->name, reinterpret_cast<const xmlChar *>(name)) == 0;
}

bool is_block(const xmlNode *node)
{
    for (const char *name : block_elements)
        if (named(node, name)) return true;
    return false;
}

// Set once an append did not fit: from then on nothing is appended, so the
// text stays a prefix of the whole flattened description (no line feed
// lands after a cut).
// cut_before_space: the first byte left out was white space, so the last
// word kept is whole.
bool text_cut;
bool cut_before_space;

void append(std::string_view piece)
{
    if (text_cut) return;
    const std::size_t used = text::length(DescriptionText);
    text::append(DescriptionText, piece);
    const std::size_t taken = text::length(DescriptionText) - used;
    if (taken == piece.size()) return;
    text_cut = true;
    cut_before_space = text::is_space(piece[taken]);
}

bool at_line_start()
{
    const std::size_t used = text::length(DescriptionText);
    return used == 0 || DescriptionText[used - 1] == '\n';
}

// A text node of white space alone, held until the next text shows that it
// parts two pieces of one line; a line feed or the end lets it go. The
// node lives as long as the walk.
xmlNode *blank;

void append_content(xmlNode *node)
{
    const owned::XmlString content(xmlNodeGetContent(node));
    if (content) append(reinterpret_cast<const char *>(content.get()));
}

void end_line()
{
    blank = nullptr;
    append("\n");
}

// The nearest ancestor of node that is one of names, or null.
const xmlNode *enclosing(const xmlNode *node, std::initializer_list<const char *> names)
{
    for (const xmlNode *parent = node->parent; parent; parent = parent->parent)
        if (parent->type == XML_ELEMENT_NODE)
            for (const char *name : names)
                if (named(parent, name)) return parent;
    return nullptr;
}

// The list item and the table cell that the last text written stood in.
const xmlNode *item_written;
const xmlNode *cell_written;

// What parts a text from the one before it on its line: a line feed when it
// begins another list item, a space when it begins another cell of the row.
void part_from_previous(const xmlNode *node)
{
    const xmlNode *item = enclosing(node, {"li", "dt", "dd"});
    const xmlNode *cell = enclosing(node, {"td", "th"});
    const bool new_item = item && item != item_written;
    const bool new_cell = cell && cell != cell_written;
    item_written = item;
    cell_written = cell;
    if (at_line_start()) return;
    if (new_item) return end_line();
    if (new_cell && !blank) append(" ");
}

void append_text_node(xmlNode *node)
{
    const owned::XmlString content(xmlNodeGetContent(node));
    if (!content) return;
    const std::string_view text(reinterpret_cast<const char *>(content.get()));
    if (text.empty()) return;
    if (only_space(text)) {
        if (!at_line_start() && !blank) blank = node;
        return;
    }
    part_from_previous(node);
    if (blank) append_content(blank);
    blank = nullptr;
    append(text);
    text_pending = 1;
}

// --- a text cut short ------------------------------------------------------

constexpr std::string_view ellipsis = "\xe2\x80\xa6"; // U+2026

// The code point of the UTF-8 character that ends at end, and where it starts.
std::pair<char32_t, std::size_t> last_character(std::string_view text, std::size_t end)
{
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = end - start;
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = start + 1; i < end; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return {code, start};
}

// Scripts written without spaces, whose every character is a word of its
// own for the cut: CJK ideographs, kana, their symbols and full-width forms.
bool stands_alone(char32_t code)
{
    return (code >= 0x2E80 && code <= 0xA4CF) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFF00 && code <= 0xFFEF) || (code >= 0x20000 && code <= 0x3FFFF);
}

// Where text would end without its last word, which a cut at end split;
// end itself when the text holds no earlier place between words.
std::size_t before_split_word(std::string_view text, std::size_t end)
{
    for (std::size_t at = end; at > 0;) {
        if (text::is_space(text[at - 1])) return at;
        const auto [code, start] = last_character(text, at);
        if (stands_alone(code)) return at;
        at = start;
    }
    return end;
}

std::size_t without_trailing_space(std::string_view text, std::size_t end)
{
    while (end > 0 && text::is_space(text[end - 1])) --end;
    return end;
}

// Whether a description cut short ends on a whole word: after white space,
// or inside a tag. In text or in an entity reference it split a word.
bool ends_on_whole_word(std::string_view description)
{
    if (description.empty() || text::is_space(description.back())) return true;
    const std::size_t open = description.rfind('<');
    return open != std::string_view::npos && description.find('>', open) == std::string_view::npos;
}

// Where the cut fell: at the end of DescriptionText, or at the end of the
// description, before the line feeds its open blocks added.
enum class CutAt { text_end, description_end };

// Ends a text cut short at its last whole word, followed by the ellipsis,
// all within DescriptionText. last_word_whole: the text before the cut
// ends on a whole word.
void end_cut_text(CutAt cut, bool last_word_whole)
{
    const std::string_view text(DescriptionText, text::length(DescriptionText));
    const std::size_t room = sizeof DescriptionText - 1 - ellipsis.size();
    std::size_t end = cut == CutAt::description_end ? without_trailing_space(text, text.size()) : text.size();
    if (end > room) {
        end = text::fitting_prefix(text, room);
        last_word_whole = text::is_space(text[end]);
    }
    if (!last_word_whole) end = before_split_word(text, end);
    DescriptionText[without_trailing_space(text, end)] = '\0';
    text::append(DescriptionText, ellipsis);
}

// --- plain text ------------------------------------------------------------

bool is_indent(char byte) { return text::is_space(byte) && byte != '\n'; }

std::string_view without_indent(std::string_view line)
{
    while (!line.empty() && is_indent(line.front())) line.remove_prefix(1);
    return line;
}

// The plain-text layout described at the top, in place: the text never
// grows, so what is written never overtakes what is still to be read.
void lay_out_plain_text(char *text)
{
    const std::string_view all(text);
    std::size_t written = 0;
    std::size_t blank_lines = 0; // since the last line written
    bool any_written = false;
    auto write = [&](std::string_view piece) {
        std::memmove(text + written, piece.data(), piece.size());
        written += piece.size();
    };
    for (std::size_t at = 0; at <= all.size();) {
        const std::size_t end = std::min(all.find('\n', at), all.size());
        const std::string_view line = all.substr(at, end - at);
        at = end + 1;
        const std::string_view content = without_indent(line);
        if (content.empty()) {
            blank_lines += any_written ? 1 : 0;
            continue;
        }
        if (any_written && blank_lines == 0 && content.size() < line.size()) {
            while (written > 0 && is_indent(text[written - 1])) --written;
            write(" ");
        } else if (any_written) {
            for (std::size_t i = 0; i <= blank_lines; ++i) write("\n");
        }
        write(content);
        blank_lines = 0;
        any_written = true;
    }
    text[written] = '\0';
}

std::string_view wrap(std::string_view description)
{
    std::size_t used = 0;
    for (const std::string_view part : {wrapper_open, description, wrapper_close}) {
        std::memcpy(wrapped + used, part.data(), part.size());
        used += part.size();
    }
    return {wrapped, used};
}

} // namespace

void replace_char(char *text, char from, char to) noexcept
{
    for (; *text; ++text)
        if (*text == from) *text = to;
}

void squeeze_whitespace(char *text) noexcept
{
    const char *read = text;
    char *write = text;
    while (*read) {
        *write = *read;
        if (text::is_space(*read))
            while (text::is_space(read[1])) ++read;
        ++read;
        ++write;
    }
    *write = '\0';
}

// Iterative, so that deeply nested markup cannot exhaust the stack: go down
// first children to the first node to visit, visit, then either start on the
// next sibling's subtree or climb to the parent, whose children are done.
void walk_post_order(xmlNode *node, void (*visit)(xmlNode *)) noexcept
{
    if (!node) return;
    xmlNode *const stop = node->parent;
    while (node) {
        while (node->type == XML_ELEMENT_NODE && node->children) node = node->children;
        for (;;) {
            visit(node);
            if (node->next) {
                node = node->next;
                break;
            }
            node = node->parent;
            if (node == stop || !node) return;
        }
    }
}

void flatten_node(xmlNode *node) noexcept
{
    if (node->type == XML_TEXT_NODE) append_text_node(node);
    if (node->type != XML_ELEMENT_NODE) return;
    if (named(node, "br")) end_line();
    if (is_block(node) && text_pending == 1) {
        end_line();
        text_pending = 0;
    }
}

FlattenStatus flatten_description() noexcept
{
    char *const description = BookMetadata.description;
    const bool cut_on_whole_word = ends_on_whole_word({description, text::length(BookMetadata.description)});
    bool is_markup = false;
    {
        const owned::Regex expression = owned::compile_regex(closing_tags, expression_flags);
        if (!expression) return FlattenStatus::expression_failed;
        is_markup = regexec(expression.get(), description, 0, nullptr, 0) == 0;
    }
    if (is_markup) {
        replace_char(description, '\n', ' ');
        squeeze_whitespace(description);
    } else {
        lay_out_plain_text(description);
    }
    const std::string_view markup = wrap({description, text::length(BookMetadata.description)});
    owned::silence_xml_errors();
    const owned::XmlDocument document(
        htmlReadMemory(markup.data(), static_cast<int>(markup.size()), "description.html", nullptr, html_options));
    if (!document) return FlattenStatus::parse_failed;
    text_cut = false;
    blank = nullptr;
    item_written = cell_written = nullptr;
    walk_post_order(xmlDocGetRootElement(document.get()), flatten_node);
    blank = nullptr;
    item_written = cell_written = nullptr;
    if (text_cut)
        end_cut_text(CutAt::text_end, cut_before_space);
    else if (description_cut)
        end_cut_text(CutAt::description_end, cut_on_whole_word);
    return FlattenStatus::done;
}
