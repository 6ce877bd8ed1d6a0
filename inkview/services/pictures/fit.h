// Cover sizes: the limits on a picture's size and the fit into the box it
// is shown in. Shared by the library and the SVG rendering helper, which
// renders at the fitted size. Internal to inkview.
#pragma once

#include <cstddef>

namespace inkview::services {

// Pictures larger than this many pixels are refused rather than decoded.
inline constexpr std::size_t max_picture_pixels = std::size_t{1} << 26;

// Picture files larger than this are not read.
inline constexpr std::size_t max_picture_bytes = std::size_t{32} << 20;

// A picture narrower or lower than this is no cover (calibre, for one,
// gives books without a cover a 1 x 1 picture).
inline constexpr std::size_t min_cover_side = 8;

// The size of a width x height picture scaled to fit the box, keeping its
// aspect ratio; each side at least 1 (0 x 0 for an empty picture or box).
struct Size {
    std::size_t width;
    std::size_t height;
};
Size fit_size(std::size_t width, std::size_t height, std::size_t box_width, std::size_t box_height);

} // namespace inkview::services
