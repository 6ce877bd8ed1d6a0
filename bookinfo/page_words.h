// How the page sets the words the book gives it: the title's length in
// characters as a reader sees them, and an author line whose names stay
// whole.
#pragma once

#include <cstddef>
#include <string_view>

#include "inkview.h"

namespace page {

// The number of characters of a UTF-8 text as a reader counts them
// (extended grapheme clusters: "é" written as e and a combining accent is
// one, as is a flag or an emoji sequence). An ASCII text has one per byte.
std::size_t character_count(std::string_view text) noexcept;

// The author line as drawn: BookMetadata.authors, where it is wider than
// width in font, with the spaces inside each name that fits on
// a line alone made no-break spaces, so that lines break only after the
// commas between names. Composed once, with the page.
void compose_authors_line(InkFont *font, int width) noexcept;
const char *authors_line() noexcept;

} // namespace page
