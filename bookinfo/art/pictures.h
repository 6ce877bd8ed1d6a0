// The page's built-in pictures, each drawn for the scale it is shown at:
// the frame's two strips, the three vignettes and the placeholder cover.
// The strips are drawn to the length of the edge they run along, so that
// the frame closes on every screen.
#pragma once

#include <vector>

#include "geometry.h"
#include "raster.h"

namespace art {

// A strip of points facing up, thickness pixels high (16 on the 600 x 800
// page) and length pixels long.
Picture frame_top(int thickness, int length);
// A strip of points facing left, thickness pixels wide and length pixels
// long, with a rosette at each end.
Picture frame_side(int thickness, int length);

Picture ornament_top(double scale);
Picture ornament_middle(double scale);
Picture ornament_lower(double scale);

// Letters as filled outlines in the units of the 120 x 160 placeholder:
// one entry a glyph, each glyph its closed contours.
using Lettering = std::vector<std::vector<Path>>;

// A small reading device whose screen carries the words.
Picture placeholder_cover(const char *name, const Lettering &words, double scale);

} // namespace art
