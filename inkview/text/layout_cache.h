// Texts laid out at a width, and the cache of a font's last few layouts.
// The page measures each of its texts and then draws them, and draws the
// description again at every scroll step: those find their lines here.
// Internal to inkview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/hyphenation.h"
#include "text/justification.h"
#include "text/line_pieces.h"

namespace inkview {

// Bytes of the paragraph separator at `at` (a line feed, U+2028 or U+2029),
// 0 when there is none.
std::size_t separator_at(std::string_view text, std::size_t at);

// Calls visit(begin, end) for each paragraph of the text; false stops.
template <typename Visit> void for_each_paragraph(std::string_view text, Visit visit)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = begin, length = 0;
        while (end < text.size() && (length = separator_at(text, end)) == 0) ++end;
        if (!visit(begin, end)) return;
        begin = end + length;
    }
}

// A paragraph shaped and broken into lines: bytes [begin, end) of its text.
struct LaidParagraph {
    std::size_t begin = 0, end = 0;
    Paragraph shaped;
    std::vector<Span> spans;
};

// A text laid out at a width, with or without justification.
struct Layout {
    std::string text;
    int width = 0;
    bool running = false;
    std::uint64_t used = 0;
    std::vector<LaidParagraph> paragraphs;
    Limits limits;
    const Hyphenator *hyphenator = nullptr;
};

Layout lay_out_anew(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator);

// The layout of a text in the font: from its cache, or, for a text larger
// than any the page shows, made in `oversized` for this call only.
const Layout &layout_of(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator,
                        std::optional<Layout> &oversized);

} // namespace inkview
