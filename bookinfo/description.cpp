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
// or the end, adds nothing.
#include "description.h"

#include <cstring>
#include <string_view>

#include <libxml/HTMLparser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "fixed_text.h"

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
constexpr int html_options = HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NOIMPLIED |
                             HTML_PARSE_IGNORE_ENC; // 0x202060

const char *const block_elements[] = {"div", "p",   "h1",         "h2",      "h3", "h4", "h5", "h6",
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
bool text_cut;

void append(std::string_view piece)
{
    if (text_cut) return;
    const std::size_t used = text::length(DescriptionText);
    text::append(DescriptionText, piece);
    text_cut = text::length(DescriptionText) - used < piece.size();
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
    if (blank) append_content(blank);
    blank = nullptr;
    append(text);
    text_pending = 1;
}

void end_line()
{
    blank = nullptr;
    append("\n");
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
    bool is_markup = false;
    {
        const owned::Regex expression = owned::compile_regex(closing_tags, expression_flags);
        if (!expression) return FlattenStatus::expression_failed;
        is_markup = regexec(expression.get(), description, 0, nullptr, 0) == 0;
    }
    if (is_markup) {
        replace_char(description, '\n', ' ');
        squeeze_whitespace(description);
    }
    const std::string_view markup = wrap({description, text::length(BookMetadata.description)});
    owned::silence_xml_errors();
    const owned::XmlDocument document(htmlReadMemory(markup.data(), static_cast<int>(markup.size()),
                                                  "description.html", nullptr, html_options));
    if (!document) return FlattenStatus::parse_failed;
    text_cut = false;
    blank = nullptr;
    walk_post_order(xmlDocGetRootElement(document.get()), flatten_node);
    blank = nullptr;
    return FlattenStatus::done;
}
