// What the artwork generator draws: for each screen it prebuilds, every
// picture the page shows there, in the order the generated source lists
// them.
#pragma once

#include <vector>

#include "pictures.h"

namespace art {

struct ScreenSet {
    int width, height;
    // frame_top, frame_side, ornament_top, ornament_middle, ornament_lower,
    // then the placeholder in each language of the table.
    std::vector<Picture> pictures;
};

inline constexpr std::size_t placeholders_from = 5;

} // namespace art
