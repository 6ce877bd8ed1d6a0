// Emoji pictures: the colour emoji face's bitmaps (FreeType's colour
// bitmaps, FT_LOAD_COLOR) scaled from the face's one size to the font's
// and reduced to gray with the page's gray formula. Internal to inkview.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

namespace inkview {

struct Glyph;

// The colour bitmap in `slot` scaled by num / den into `glyph`: its
// opacity as coverage, its grays as shade, its place and advance scaled.
void scale_picture(const FT_GlyphSlotRec &slot, int num, int den, Glyph &glyph);

} // namespace inkview
