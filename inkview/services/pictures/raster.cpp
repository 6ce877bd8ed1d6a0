// The raster formats of covers, told apart by their first bytes (the
// project's one sniffer) and handed to their readers: JPEG and PNG here,
// GIF, BMP and TIFF through the project's decoders. Shared by the library
// and the picture helper, which decodes every raster cover of a lookup.
#include "services/pictures/images.h"

namespace inkview::services {

namespace {

Result<GrayImage> said_by_none(std::optional<GrayImage> image)
{
    if (!image) return Failure{no_decodable_picture};
    return std::move(*image);
}

} // namespace

Result<GrayImage> decode_raster(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    using picture_format::Format;
    switch (const Format format = picture_format::sniff(bytes.data(), bytes.size())) {
    case Format::jpeg: return said_by_none(decode_jpeg(bytes, fit_width, fit_height));
    case Format::png: return said_by_none(decode_png(bytes));
    case Format::gif:
    case Format::bmp:
    case Format::tiff: return decode_with_project_decoder(format, bytes);
    case Format::svg:
    case Format::unknown: break;
    }
    return Failure{no_decodable_picture};
}

} // namespace inkview::services
