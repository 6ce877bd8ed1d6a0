// Text in the current font: measuring, breaking into lines and drawing.
// One layout routine serves both TextRectHeight and DrawTextRect, so the
// height measured is the height drawn. Internal to inkview.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/fonts.h"
#include "text/hyphenation.h"
#include "text/shaping.h"
#include "display/screen.h"

namespace inkview {

enum : int {
    text_left = 1,
    text_centre = 2,
    text_right = 4,
    text_running = 8,
};

// One laid-out line: bytes [begin, end) of the text, its width in pixels,
// whether running text stretches it to the full width, and whether it ends
// in a hyphen that the text does not hold (or shows a soft hyphen).
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;
    bool justified = false;
    bool hyphenated = false;
};

// The lines of a text at a width: paragraphs at "\n" and at the Unicode
// line and paragraph separators (a final one opens none), breaks where
// UAX #14 allows them, a word wider than the width split between clusters,
// at least one cluster a line. Running text (text_running) is justified
// within limits and, with a hyphenator, hyphenated where a line would not
// justify otherwise; there a word wider than the width takes a hyphen where
// it is split, when its script writes one.
std::vector<TextLine> layout_text(InkFont &font, std::string_view text, int width, int flags,
                                  const Hyphenator *hyphenator = nullptr);

int string_width(InkFont &font, std::string_view text);
int text_height(InkFont &font, std::string_view text, int width, int flags, const Hyphenator *hyphenator = nullptr);
void draw_text(Screen &screen, InkFont &font, std::uint8_t gray, int x, int y, int w, int h, std::string_view text,
               int flags, const Hyphenator *hyphenator = nullptr);

// A glyph as draw_text places it: the first byte of its character in the
// text, its face and index, and its origin in pixels (x from the box's
// left, y the baseline from the box's top).
struct PlacedGlyph {
    std::size_t byte = 0;
    int face = 0;
    unsigned index = 0;
    int x = 0;
    int y = 0;
};
// The glyphs of each line, left to right as drawn in a box w pixels wide.
std::vector<std::vector<PlacedGlyph>> placed_glyphs(InkFont &font, std::string_view text, int w, int flags,
                                                    const Hyphenator *hyphenator = nullptr);

// The current font and text colour (SetFont); null when none is open.
struct TextState {
    InkFont *font = nullptr;
    std::uint8_t gray = 0;
};

} // namespace inkview
