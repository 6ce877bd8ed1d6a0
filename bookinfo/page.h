// The information page's own geometry and helpers, shared by the page's
// drawing, its event handler and the open-with menu. The program-wide
// records themselves are declared in bookinfo.h.
#pragma once

#include <cstdint>

#include "accessibility_lines.h"
#include "bookinfo.h"
#include "page_scale.h"

// y against which pointer moves are measured; presses, accepted moves and
// the scroll keys set it.
extern std::int32_t drag_anchor_y;

namespace page {

// The content is clipped to the screen less these margins.
inline int margin_x() { return px(25); }
inline int margin_y() { return px(20); }
// Between the cover and the detail text beside it.
inline int cover_gap() { return px(12); }

// Titles of this many characters or more are set in the smaller title face.
inline constexpr std::size_t long_title_characters = 20;

inline int width() { return screen->width; }
inline int height() { return screen->height; }

// The inner rectangle: the clip of all content and the area refreshed
// while scrolling.
inline int inner_width() { return width() - 2 * margin_x(); }
inline int inner_height() { return height() - 2 * margin_y(); }

// The detail text beside a cover cover_width wide: it starts the gap
// right of the cover and ends a margin from the screen's right edge.
inline int details_x(int cover_width) { return margin_x() + cover_width + cover_gap(); }
inline int details_width(int cover_width) { return width() - cover_width - 2 * margin_x() - cover_gap(); }

// The face the title is set in, chosen by the title's length in
// characters (page_words.h).
InkFont *title_font();

// Closes the page's fonts (those that are open) and forgets them.
void close_fonts();

struct Language;

// Appends the labelled detail lines of the non-empty metadata fields to
// InfoBlock (after emptying it), with the language's labels, then the
// lines on the book's accessibility, the summary cut to three lines by
// measure.
void compose_info_block(const Language &language, const MeasureText &measure = {});

} // namespace page
