// Text in the current font: measuring, breaking into lines and drawing.
// One layout routine serves both TextRectHeight and DrawTextRect, so the
// height measured is the height drawn. Internal to inkview.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/fonts.h"
#include "display/screen.h"

namespace inkview {

enum : int {
    text_left = 1,
    text_centre = 2,
    text_right = 4,
    text_running = 8,
};

// One laid-out line: bytes [begin, end) of the text, its width in pixels,
// and whether running text stretches it to the full width.
struct TextLine {
    std::size_t begin = 0;
    std::size_t end = 0;
    int width = 0;
    bool justified = false;
};

// The lines of a text at a width: paragraphs at "\n" (a final "\n" opens
// none), breaks at spaces, a word wider than the width split between
// characters, at least one character a line.
std::vector<TextLine> layout_text(InkFont &font, std::string_view text, int width, int flags);

int string_width(InkFont &font, std::string_view text);
int text_height(InkFont &font, std::string_view text, int width, int flags);
void draw_text(Screen &screen, InkFont &font, std::uint8_t gray, int x, int y, int w, int h,
               std::string_view text, int flags);

// The current font and text colour (SetFont); null when none is open.
struct TextState {
    InkFont *font = nullptr;
    std::uint8_t gray = 0;
};
// The text state of the device in use.
TextState &text_state();

// Next character of UTF-8 text at offset, which moves past it; malformed
// bytes are U+FFFD one byte each.
char32_t next_character(std::string_view text, std::size_t &offset);

} // namespace inkview
