// The title's length by ICU's character break rules, and the author line's
// names kept whole with no-break spaces.
#include "page_words.h"

#include <algorithm>
#include <memory>
#include <span>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "bookinfo.h"
#include "fixed_text.h"

namespace page {

namespace {

struct BreakIteratorClose {
    void operator()(UBreakIterator *iterator) const noexcept { ubrk_close(iterator); }
};
struct TextClose {
    void operator()(UText *text) const noexcept { utext_close(text); }
};

// Each space within a name becomes U+00A0, which is two bytes: the line
// never needs more than twice the field.
char authors_drawn[2 * sizeof BookMetadata.authors];

constexpr std::string_view separator = ", ";
constexpr std::string_view no_break_space = "\xc2\xa0";

// A name or the whole line, terminated for StringWidth.
char measured[sizeof BookMetadata.authors];

bool fits(std::string_view text, int width)
{
    text::assign(measured, text);
    return StringWidth(measured) <= width;
}

void append_name(std::span<char> line, std::string_view name, int width)
{
    if (!fits(name, width)) return text::append(line, name);
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t space = std::min(name.find(' ', at), name.size());
        text::append(line, name.substr(at, space - at));
        if (space < name.size()) text::append(line, no_break_space);
        at = space + 1;
    }
}

} // namespace

std::size_t character_count(std::string_view text) noexcept
{
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, TextClose> utf8(
        utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
    const std::unique_ptr<UBreakIterator, BreakIteratorClose> characters(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(characters.get(), utf8.get(), &status);
    if (U_FAILURE(status)) return text.size(); // no break rules: count bytes
    std::size_t count = 0;
    ubrk_first(characters.get());
    while (ubrk_next(characters.get()) != UBRK_DONE) ++count;
    return count;
}

void compose_authors_line(InkFont *font, int width) noexcept
{
    const std::string_view authors(BookMetadata.authors, text::length(BookMetadata.authors));
    text::assign(authors_drawn, authors);
    // One name breaks only where it must, whatever its spaces are.
    if (authors.find(separator) == std::string_view::npos) return;
    SetFont(font, 0);
    if (fits(authors, width)) return;
    authors_drawn[0] = '\0';
    for (std::size_t at = 0; at <= authors.size();) {
        const std::size_t end = std::min(authors.find(separator, at), authors.size());
        append_name(authors_drawn, authors.substr(at, end - at), width);
        if (end < authors.size()) text::append(authors_drawn, separator);
        at = end + separator.size();
    }
}

const char *authors_line() noexcept { return authors_drawn; }

} // namespace page
