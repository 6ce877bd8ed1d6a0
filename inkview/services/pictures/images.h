// Picture decoding and scaling for book covers. Internal to inkview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graydecoders.h"
#include "picture_format.h"
#include "services/deadline.h"
#include "services/pictures/fit.h"
#include "services/result.h"

namespace inkview::services {

// An 8-bit gray picture, rows top first, no padding.
struct GrayImage {
    std::size_t width = 0;
    std::size_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// Decodes a JPEG, PNG, GIF, BMP, TIFF or SVG picture in this process
// (SVG in its helper), told apart by its first bytes, to gray with the weights 306/601/117 (transparency over
// white). fit_width and fit_height say how large the result will be shown:
// a JPEG may be decoded already shrunk (never below min_cover_side), an SVG
// is rendered at that size. When it cannot be read, the reason names, for a
// GIF, BMP or TIFF picture, the format and the decoder's status ("GIF: over
// the pixel budget"), and is no_decodable_picture for the others.
Result<GrayImage> decode_picture(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height);

// The same for the raster formats alone (no SVG): what the picture
// helper runs.
Result<GrayImage> decode_raster(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height);

// The reason for a picture that no decoder reads or that its decoder
// refuses without saying why.
inline constexpr const char *no_decodable_picture = "no picture that can be decoded";

// A cover picture of any of those formats decoded in a helper process
// (JPEG, PNG, GIF, BMP and TIFF in the picture helper, SVG in the SVG
// helper: svg_render.h), under limits on its time and memory and killed
// when the deadline passes; what it gives, or why there is nothing. The
// SVG helper draws text with the font files in font_dir ("": where their
// packages install them).
Result<GrayImage> decode_cover_picture(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline,
                                       const std::string &font_dir);

// Scales by area averaging: each result pixel is the mean of the source
// area it covers, partly covered pixels weighted by their share.
GrayImage scale_area_average(const GrayImage &image, Size size);

// Whether a decoded picture can stand for the book: at least
// min_cover_side on each side and not of one gray.
bool is_real_cover(const GrayImage &image);

// A malloc'd depth-8 ibitmap (scanline = width) holding the picture; null
// for an empty picture or one too wide or tall for the record.
ibitmap *to_ibitmap(const GrayImage &image);

} // namespace inkview::services

namespace inkview::services {

// The format decoders behind decode_picture.
std::optional<GrayImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::size_t fit_width,
                                     std::size_t fit_height);
std::optional<GrayImage> decode_png(std::span<const std::uint8_t> bytes);
std::optional<GrayImage> decode_svg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height);
// The same within what is left of a cover lookup's deadline (decode_svg
// gives each call a lookup's whole time), saying why when there is none.
Result<GrayImage> render_svg_cover(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline,
                                   const std::string &font_dir);
// A format of the table's gray decoders (GIF, BMP, TIFF), from memory,
// under the cover budget (max_picture_pixels, for GIF all the file's
// rasters together); the reason as above.
Result<GrayImage> decode_with_project_decoder(const picture_format::FormatRow &row,
                                              std::span<const std::uint8_t> bytes);

} // namespace inkview::services
