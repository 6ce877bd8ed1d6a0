// The real size of a GIF, BMP or TIFF picture, read from its bytes before
// any decoder allocates, so that a few hundred bytes cannot make a decoder
// fill gigabytes. Internal to inkview.
#pragma once

#include <cstdint>
#include <span>

#include "picture_format.h"

namespace inkview::services {

// Whether the project's decoder for the format would allocate no picture
// above max_picture_pixels, and, for GIF, no more than max_gif_frame_pixels
// in all its frames together. Formats without such a check (JPEG, PNG,
// SVG check their sizes while decoding) are let through.
bool within_pixel_cap(picture_format::Format format, std::span<const std::uint8_t> bytes);

// The decoder builds, converts and drops every frame up to the last one:
// their sum is its work.
inline constexpr std::uint64_t max_gif_frame_pixels = std::uint64_t{1} << 27;

} // namespace inkview::services
