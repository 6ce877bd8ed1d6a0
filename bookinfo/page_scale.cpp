// The page's one scale, from the screen the page was given.
#include "page_scale.h"

#include "bookinfo.h"

namespace page {

double scale() { return screen == nullptr ? 1.0 : scale_for(screen->width, screen->height); }

int px(int length) { return scaled(length, scale()); }

} // namespace page
