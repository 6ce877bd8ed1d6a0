// GIF, BMP and TIFF covers through the project's own decoders, from the
// bytes read out of the archive: their memory entry points, under the cover
// budget (max_picture_pixels; for GIF every raster of the file together),
// which they check before allocating any. A cover prints nothing: the
// decoders' messages go to a sink that drops them, and a refusal is told by
// the decoder's status and, unless the budget refused it, its first detailed
// message:
// "GIF: bad data (code 4097 too large for 300)".
#include <cstdlib>
#include <cstring>
#include <string>

#include "graydecoders.h"
#include "helpers/owners.h"
#include "services/pictures/images.h"

namespace inkview::services {
namespace {

void drop_message(void *, const char *) {}

std::optional<GrayImage> from_bitmap(const ibitmap *bitmap)
{
    if (!bitmap || bitmap->depth != 8 || bitmap->scanline < bitmap->width) return std::nullopt;
    if (bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    GrayImage image;
    image.width = bitmap->width;
    image.height = bitmap->height;
    image.pixels.resize(image.width * image.height);
    const std::uint8_t *rows = ibitmap_const_pixels(bitmap);
    for (std::size_t y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + y * image.width, rows + y * bitmap->scanline, image.width);
    return image;
}

} // namespace

Result<GrayImage> decode_with_project_decoder(const picture_format::FormatRow &row, std::span<const std::uint8_t> bytes)
{
    if (!row.from_memory) return Failure{no_decodable_picture};
    const std::string name(row.name);
    char detail[160] = "";
    const gray_options options{max_picture_pixels, drop_message, nullptr, nullptr, detail, sizeof detail};
    gray_status status = GRAY_BAD_DATA;
    const owned::Malloced<ibitmap> bitmap(row.from_memory(bytes.data(), bytes.size(), &options, &status));
    if (!bitmap) {
        std::string reason = name + ": " + gray_status_name(status);
        // A refusal under the budget is the cover's own limit, which the
        // status says whole; anything the decoder said before it is not why.
        if (detail[0] != '\0' && status != GRAY_OVER_BUDGET) reason += std::string(" (") + detail + ")";
        return Failure{reason};
    }
    std::optional<GrayImage> image = from_bitmap(bitmap.get());
    if (!image) return Failure{no_decodable_picture};
    return std::move(*image);
}

} // namespace inkview::services
