// The page's frame: the four ornament strips along the screen's edges.
#pragma once

namespace page {

// Draws the frame on a w x h screen, the clip at the whole screen. An edge
// as long as its strip, or shorter, takes the strip as stored (cut at the
// edge's end); a longer edge takes the strip lengthened to fit it, its
// periodic middle repeated between its two ends.
void draw_frame(int w, int h);

} // namespace page
