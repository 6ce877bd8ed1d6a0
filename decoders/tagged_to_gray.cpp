// TIFF pictures to 8-bit gray bitmaps. libtiff does all the reading: it hands
// back the first picture of the file as a raster of packed RGBA values, top
// row first, whatever the file's layout, compression or orientation; this
// module only checks the sizes and turns each raster value into one gray byte.
// It prints nothing of its own; libtiff reports through its own handlers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

#include <tiffio.h>

#include "decoder_support.h"
#include "graydecoders.h"
#include "helpers/owners.h"
#include "helpers/owners_tiff.h"

namespace {

using Raster = owned::Malloced<std::uint32_t[]>;
using Bitmap = owned::Malloced<ibitmap>;

// Byte counts of one picture: the raster (4 bytes a pixel) and the bitmap
// (a byte a pixel after the 8-byte record).
struct PictureSizes {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t raster_bytes;
    std::uint32_t bitmap_bytes;
};

// The bitmap record keeps width and height in 16 bits, and both blocks are
// sized in 32 bits: anything larger is refused before any allocation, so that
// no size wraps round to a small block that libtiff would then overrun.
std::optional<PictureSizes> picture_sizes(TIFF *tiff) noexcept
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1) return std::nullopt;
    if (TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) return std::nullopt;
    if (width > 0xFFFF || height > 0xFFFF) return std::nullopt;
    const auto pixels = gray::checked_mul(width, height);
    if (!pixels) return std::nullopt;
    const auto raster_bytes = gray::checked_mul(*pixels, sizeof(std::uint32_t));
    const auto bitmap_bytes = gray::checked_add(*pixels, sizeof(ibitmap));
    if (!raster_bytes || !bitmap_bytes) return std::nullopt;
    return PictureSizes{width, height, *raster_bytes, *bitmap_bytes};
}

// Raster values hold red in bits 0-7, green in 8-15, blue in 16-23 and alpha,
// which a gray page has no use for, in 24-31. Raster and bitmap rows are both
// exactly `width` values long, so the whole picture is one flat pass.
void convert_raster(const std::uint32_t *raster, std::size_t count, std::uint8_t *gray_bytes) noexcept
{
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t value = raster[index];
        gray_bytes[index] = gray::gray_of(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    }
}

ibitmap *decode(const char *path) noexcept
{
    const owned::Tiff tiff(TIFFOpen(path, "r"));
    if (!tiff) return nullptr;
    const auto sizes = picture_sizes(tiff.get());
    if (!sizes) return nullptr;

    // malloc(0) may give null: an empty picture still gets a block of its own.
    const Raster raster(static_cast<std::uint32_t *>(std::malloc(sizes->raster_bytes ? sizes->raster_bytes : 1)));
    if (!raster) return nullptr;
    if (TIFFReadRGBAImageOriented(tiff.get(), sizes->width, sizes->height, raster.get(), ORIENTATION_TOPLEFT, 0) != 1)
        return nullptr;

    Bitmap bitmap(static_cast<ibitmap *>(std::malloc(sizes->bitmap_bytes)));
    if (!bitmap) return nullptr;
    gray::set_gray_header(bitmap.get(), sizes->width, sizes->height);
    convert_raster(raster.get(), std::size_t{sizes->width} * sizes->height, ibitmap_pixels(bitmap.get()));
    return bitmap.release();
}

} // namespace

// The C header cannot mark the entry point noexcept;
// everything it runs is noexcept, so nothing can escape into C callers.
extern "C" ibitmap *tagged_to_gray(const char *path)
{
    if (!path) return nullptr;
    return decode(path);
}
