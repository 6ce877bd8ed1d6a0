// The open-with menu: a box in the middle of the screen listing the reader
// applications registered for the book's type, one row each.
#pragma once

#include <cstdint>

struct MenuStateRecord {
    std::int32_t menu_width;  // the widest entry plus 40 (at the page's scale)
    std::int32_t text_height; // the tallest entry's text
    std::int32_t row_height;  // text_height plus 20 (at the page's scale)
    std::int32_t menu_height; // row_height times the number of entries
    std::int32_t selection;   // 0 for none, else the row from 1
};
extern MenuStateRecord MenuState;

namespace menu {

// The box's top left corner, halvings truncated.
int left();
int top();

// Whether (x, y) lies in the box, bounds included on every side.
bool inside(int x, int y);

} // namespace menu
