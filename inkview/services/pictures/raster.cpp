// The raster formats of covers, told apart by their first bytes (the
// project's format table) and handed to their readers: JPEG and PNG here,
// the formats of the table's gray decoders through them. Shared by the library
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
    const std::string_view head(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    const picture_format::FormatRow *row = picture_format::row_told_by(head);
    if (!row) return Failure{no_decodable_picture};
    if (row->from_memory) return decode_with_project_decoder(*row, bytes);
    if (row->format == Format::jpeg) return said_by_none(decode_jpeg(bytes, fit_width, fit_height));
    if (row->format == Format::png) return said_by_none(decode_png(bytes));
    return Failure{no_decodable_picture};
}

} // namespace inkview::services
