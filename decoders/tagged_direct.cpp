// The direct read of the common TIFF layouts. Each layout is mapped to one
// row conversion that gives what libtiff's RGBA raster would hold, through
// the gray formula:
// - gray: the raster repeats the sample in red, green and blue, and the
//   weights add up to 1024, so the gray is the sample itself (255 minus it
//   when 0 is white);
// - palette: libtiff takes the colour map's 16-bit values by their high
//   byte; a map whose values all lie below 256 it takes as 8-bit, with a
//   warning, and such maps are left to the raster, warning and all;
// - RGB and RGBA: red, green and blue as they are; an associated (or
//   unspecified) alpha does not change them. Unassociated alpha, which the
//   raster multiplies in, is left to it.
// Strips and tiles are read in the raster's order, top to bottom and left to
// right, so that libtiff's reads, and any message they raise, come in the
// same order.
#include "tagged_direct.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "gray_rows.h"
#include "helpers/gray.h"
#include "helpers/owners_tiff.h"

namespace gray::tagged {
namespace {

using WorkBuffer = owned::TiffBuffer<std::uint8_t[]>;

enum class Conversion { copy, table, rgb, rgbx };

struct Layout {
    Conversion conversion = Conversion::copy;
    std::uint32_t samples = 1;
    std::array<std::uint8_t, 256> grays{}; // Conversion::table
    const std::uint16_t *pairs = nullptr;  // the same, two at a time, for a large picture
};

bool compression_read_here(TIFF *tiff)
{
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    return compression == COMPRESSION_NONE || compression == COMPRESSION_LZW ||
           compression == COMPRESSION_ADOBE_DEFLATE || compression == COMPRESSION_DEFLATE ||
           compression == COMPRESSION_PACKBITS;
}

// 8-bit unsigned samples, top row first, and a compression read here.
bool plain_samples(TIFF *tiff)
{
    std::uint16_t bits = 0, format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    return bits == 8 && format == SAMPLEFORMAT_UINT && orientation == ORIENTATION_TOPLEFT &&
           compression_read_here(tiff);
}

bool palette_grays(TIFF *tiff, std::array<std::uint8_t, 256> &grays)
{
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) != 1 || !red || !green || !blue) return false;
    bool wide = false;
    for (int index = 0; index < 256; ++index)
        wide = wide || red[index] >= 256 || green[index] >= 256 || blue[index] >= 256;
    if (!wide) return false;
    for (std::size_t index = 0; index < 256; ++index)
        grays[index] = gray_of(red[index] >> 8, green[index] >> 8, blue[index] >> 8);
    return true;
}

bool rgb_layout(TIFF *tiff, std::uint16_t samples, Layout &layout)
{
    std::uint16_t planar = PLANARCONFIG_CONTIG, extra_count = 0;
    std::uint16_t *extra = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    if (planar != PLANARCONFIG_CONTIG) return false;
    if (samples == 3 && extra_count == 0) {
        layout.conversion = Conversion::rgb;
        return true;
    }
    const bool alpha_kept =
        extra_count == 0 ||
        (extra_count == 1 && extra && (extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNSPECIFIED));
    if (samples != 4 || !alpha_kept) return false;
    layout.conversion = Conversion::rgbx;
    return true;
}

bool layout_of(TIFF *tiff, Layout &layout)
{
    std::uint16_t photometric = 0, samples = 1;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1 || !plain_samples(tiff)) return false;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    layout.samples = samples;
    if (photometric == PHOTOMETRIC_RGB) return rgb_layout(tiff, samples, layout);
    if (samples != 1) return false;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK: layout.conversion = Conversion::copy; return true;
    case PHOTOMETRIC_MINISWHITE:
        layout.conversion = Conversion::table;
        for (std::size_t value = 0; value < 256; ++value) layout.grays[value] = static_cast<std::uint8_t>(255 - value);
        return true;
    case PHOTOMETRIC_PALETTE: layout.conversion = Conversion::table; return palette_grays(tiff, layout.grays);
    default: return false;
    }
}

void convert(const rows::Kernels &kernels, const Layout &layout, const std::uint8_t *row, std::size_t count,
             std::uint8_t *out)
{
    switch (layout.conversion) {
    case Conversion::copy: std::memcpy(out, row, count); break;
    case Conversion::table:
        if (layout.pairs)
            rows::indexed8_pairs(row, count, out, layout.pairs);
        else
            kernels.indexed8(row, count, out, layout.grays.data());
        break;
    case Conversion::rgb: kernels.rgb24(row, count, out); break;
    case Conversion::rgbx: kernels.rgbx32(row, count, out); break;
    }
}

struct Picture {
    TIFF *tiff;
    std::uint32_t width, height;
    std::uint8_t *pixels;
    const Layout &layout;
    const bool &heard;
    const rows::Kernels &kernels = rows::kernels();
};

Direct read_strips(const Picture &p, std::uint8_t *buffer, std::uint64_t strip_bytes)
{
    std::uint32_t rows_per_strip = 0;
    TIFFGetFieldDefaulted(p.tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<std::uint32_t>(rows_per_strip, 1, p.height);
    const std::size_t row_bytes = std::size_t{p.width} * p.layout.samples;
    for (std::uint32_t top = 0, strip = 0; top < p.height; top += rows_per_strip, ++strip) {
        const std::uint32_t rows = std::min(rows_per_strip, p.height - top);
        if (std::uint64_t{rows} * row_bytes > strip_bytes) return Direct::failed;
        const auto wanted = static_cast<tmsize_t>(rows * row_bytes);
        if (TIFFReadEncodedStrip(p.tiff, strip, buffer, wanted) != wanted || p.heard) return Direct::failed;
        for (std::uint32_t y = 0; y < rows; ++y)
            convert(p.kernels, p.layout, buffer + y * row_bytes, p.width, p.pixels + std::size_t{top + y} * p.width);
    }
    return Direct::decoded;
}

Direct read_tiles(const Picture &p, std::uint8_t *buffer, tmsize_t tile_bytes)
{
    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(p.tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(p.tiff, TIFFTAG_TILELENGTH, &tile_height);
    if (tile_width == 0 || tile_height == 0) return Direct::failed;
    const std::size_t row_bytes = std::size_t{tile_width} * p.layout.samples;
    if (static_cast<std::uint64_t>(tile_bytes) < row_bytes * tile_height) return Direct::failed;
    for (std::uint32_t top = 0; top < p.height; top += tile_height) {
        const std::uint32_t rows = std::min(tile_height, p.height - top);
        for (std::uint32_t left = 0; left < p.width; left += tile_width) {
            const std::uint32_t columns = std::min(tile_width, p.width - left);
            const std::uint32_t tile = TIFFComputeTile(p.tiff, left, top, 0, 0);
            if (TIFFReadEncodedTile(p.tiff, tile, buffer, tile_bytes) != tile_bytes || p.heard) return Direct::failed;
            for (std::uint32_t y = 0; y < rows; ++y)
                convert(p.kernels, p.layout, buffer + y * row_bytes, columns,
                        p.pixels + std::size_t{top + y} * p.width + left);
        }
    }
    return Direct::decoded;
}

} // namespace

std::uint64_t work_unit_bytes(TIFF *tiff) { return TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff); }

std::uint64_t work_limit(std::uint64_t pixels)
{
    constexpr std::uint64_t per_pixel = 8, floor = std::uint64_t{1} << 20;
    constexpr std::uint64_t most = UINT64_MAX / per_pixel - floor;
    return std::min(pixels, most) * per_pixel + floor;
}

Direct read_direct(TIFF *tiff, std::uint32_t width, std::uint32_t height, std::uint8_t *pixels,
                   const bool &heard) noexcept
{
    Layout layout;
    if (width == 0 || height == 0 || !layout_of(tiff, layout)) return Direct::other_layout;
    const std::uint64_t unit = work_unit_bytes(tiff);
    if (unit == 0 || unit > static_cast<std::uint64_t>(INT32_MAX)) return Direct::other_layout;
    const WorkBuffer buffer(static_cast<std::uint8_t *>(_TIFFmalloc(static_cast<tmsize_t>(unit))));
    if (!buffer) return Direct::other_layout;
    owned::TiffBuffer<std::uint16_t[]> pairs;
    if (layout.conversion == Conversion::table && rows::pairs_pay(std::uint64_t{width} * height)) {
        pairs.reset(static_cast<std::uint16_t *>(_TIFFmalloc(rows::pair_entries * sizeof(std::uint16_t))));
        if (pairs) rows::make_pair_grays(layout.grays.data(), pairs.get());
        layout.pairs = pairs.get();
    }
    const Picture picture{tiff, width, height, pixels, layout, heard};
    if (TIFFIsTiled(tiff)) return read_tiles(picture, buffer.get(), static_cast<tmsize_t>(unit));
    return read_strips(picture, buffer.get(), unit);
}

} // namespace gray::tagged
