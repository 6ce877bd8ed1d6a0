// The built-in artwork the page shows on its screen: the frame's strips,
// the three vignettes and the placeholder cover in the page's language,
// all drawn for the page's scale. The sets for the screens that devices
// have are drawn when the program is built (art/, generated into
// artwork.cpp); any other screen gets its set drawn when the page is
// composed, by the same drawings.
#pragma once

#include <cstddef>

#include "bookinfo.h"

namespace page {

struct ArtworkSet {
    const ibitmap *frame_top, *frame_side;
    const ibitmap *ornament_top, *ornament_middle, *ornament_lower;
    const ibitmap *const *placeholders; // one a language, in the table's order
};

// A set drawn at build time for a width x height screen; the first is the
// 600 x 800 set, which serves every screen of scale 1.
struct PrebuiltArtwork {
    int width, height;
    ArtworkSet art;
};
extern const PrebuiltArtwork prebuilt_artwork[];
extern const std::size_t prebuilt_artwork_count;

// The placeholder's words of each language as outlines, for drawing it at
// a scale that has no prebuilt set: counts[0] glyphs, then each glyph's
// number of contours, then each contour's number of points, in order; the
// points' x and y follow one another in points.
struct LetteringData {
    const int *counts;
    const double *points;
};
extern const LetteringData placeholder_lettering[];

// What the page shows.
struct PageArtwork {
    const ibitmap *frame_top, *frame_side;
    const ibitmap *ornament_top, *ornament_middle, *ornament_lower;
    const ibitmap *placeholder;
};

// Takes (or draws) the set for a width x height screen with the
// placeholder in the language of that row of the table.
void choose_artwork(int width, int height, std::size_t language);

// The chosen set; the 600 x 800 set in the first language before a choice.
const PageArtwork &artwork();

} // namespace page
