// TIFF pictures to 8-bit gray bitmaps. libtiff does all the reading of the
// file's first picture. The layouts met most (8-bit gray, palette, RGB and
// RGBA; uncompressed, LZW, Deflate, PackBits) are read strip by strip and
// turned into grays as they come (tagged_direct.cpp); every other layout,
// and any of those whose reading fails or makes libtiff say something, as
// a raster of packed RGBA values, top row first, whatever the file's layout,
// compression or orientation, each raster value then turned into one gray
// byte. Both give the same grays.
//
// Before libtiff reads a strip, the size of one strip or tile is checked
// against what the picture's pixels (or the caller's budget) can need, and
// with a budget libtiff's own allocations are held to the same bound.
//
// The module prints nothing of its own. Handlers of the file's own pass
// libtiff's messages on: to its process-wide handlers (the path function,
// and the memory function without a sink) or to the caller's sink; they
// count the errors of the picture's reading. The memory function gives
// libtiff the bytes through client procedures (tagged_memory.cpp).
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <tiffio.h>

#include "decoder_support.h"
#include "gray_rows.h"
#include "graydecoders.h"
#include "tagged_direct.h"
#include "tagged_memory.h"
#include "helpers/owners.h"
#include "helpers/owners_tiff.h"
#include "messages_tiff.h"

namespace {

using TiffHandle = owned::Tiff;
using Raster = owned::Malloced<std::uint32_t[]>;
using Bitmap = owned::Malloced<ibitmap>;
using OpenOptions = owned::TiffOptions;

// Byte counts of one picture: the raster (4 bytes a pixel) and the bitmap
// (a byte a pixel after the 8-byte record); or why there are none.
struct PictureSizes {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t raster_bytes = 0;
    std::uint32_t bitmap_bytes = 0;
    gray_status refusal = GRAY_DECODED;
};

// The bitmap record keeps width and height in 16 bits, and both blocks are
// sized in 32 bits: anything larger is refused before any allocation, so that
// no size wraps round to a small block that libtiff would then overrun.
PictureSizes picture_sizes(TIFF *tiff) noexcept
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) != 1) return {.refusal = GRAY_BAD_DATA};
    if (TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height) != 1) return {.refusal = GRAY_BAD_DATA};
    if (width > 0xFFFF || height > 0xFFFF) return {.refusal = GRAY_UNSUPPORTED};
    const auto pixels = gray::checked_mul(width, height);
    if (!pixels) return {.refusal = GRAY_UNSUPPORTED};
    const auto raster_bytes = gray::checked_mul(*pixels, sizeof(std::uint32_t));
    const auto bitmap_bytes = gray::checked_add(*pixels, sizeof(ibitmap));
    if (!raster_bytes || !bitmap_bytes) return {.refusal = GRAY_UNSUPPORTED};
    return {width, height, *raster_bytes, *bitmap_bytes, GRAY_DECODED};
}

// Raster values hold red in bits 0-7, green in 8-15, blue in 16-23 and alpha,
// which a gray page has no use for, in 24-31. Raster and bitmap rows are both
// exactly `width` values long, so the whole picture is one flat pass.
void convert_raster(const std::uint32_t *raster, std::size_t count, std::uint8_t *gray_bytes) noexcept
{
    if constexpr (std::endian::native == std::endian::little) {
        // In memory: red, green, blue, alpha bytes.
        gray::rows::kernels().rgbx32(reinterpret_cast<const std::uint8_t *>(raster), count, gray_bytes);
        return;
    }
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t value = raster[index];
        gray_bytes[index] = gray::gray_of(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    }
}

// Where libtiff's messages about one open file go, and what they told:
// the errors of the picture's reading, and whether anything was said while
// the strips were read directly.
struct Listener {
    gray::Messages messages;
    void *client;       // passed to libtiff's process-wide handlers
    bool quiet = false; // swallow every message (the size query)
    int errors = 0;
    bool direct = false; // the direct read is on: messages are held back
    bool heard = false;
};

// The raster's way: libtiff's RGBA reading of the whole picture.
gray_status read_raster(TIFF *tiff, const PictureSizes &sizes, std::uint8_t *pixels) noexcept
{
    // malloc(0) may give null: an empty picture still gets a block of its own.
    const Raster raster(static_cast<std::uint32_t *>(std::malloc(sizes.raster_bytes ? sizes.raster_bytes : 1)));
    if (!raster) return GRAY_OUT_OF_MEMORY;
    if (TIFFReadRGBAImageOriented(tiff, sizes.width, sizes.height, raster.get(), ORIENTATION_TOPLEFT, 0) != 1) {
        char reason[1024];
        return TIFFRGBAImageOK(tiff, reason) ? GRAY_BAD_DATA : GRAY_UNSUPPORTED;
    }
    convert_raster(raster.get(), std::size_t{sizes.width} * sizes.height, pixels);
    return GRAY_DECODED;
}

// The direct read where the layout allows and it goes through without a
// word from libtiff; otherwise the raster's, from the start.
gray_status read_pixels(TIFF *tiff, const PictureSizes &sizes, Listener &listener, std::uint8_t *pixels) noexcept
{
    const int errors_before = listener.errors;
    listener.direct = true;
    listener.heard = false;
    const gray::tagged::Direct direct =
        gray::tagged::read_direct(tiff, sizes.width, sizes.height, pixels, listener.heard);
    listener.direct = false;
    if (direct == gray::tagged::Direct::decoded) return GRAY_DECODED;
    const gray_status status = read_raster(tiff, sizes, pixels);
    if (status == GRAY_DECODED && listener.errors != errors_before) return GRAY_DECODED_IN_PART;
    return status;
}

// The picture's size against the budget (or, without one, against what its
// own pixels can need): the pixels, then one strip or tile of libtiff's.
gray_status check_budget(TIFF *tiff, const PictureSizes &sizes, std::uint64_t budget, Listener &listener) noexcept
{
    const std::uint64_t pixels = std::uint64_t{sizes.width} * sizes.height;
    if (budget != 0 && pixels > budget) return GRAY_OVER_BUDGET;
    const std::uint64_t unit = gray::tagged::work_unit_bytes(tiff);
    const std::uint64_t limit = gray::tagged::work_limit(budget != 0 ? budget : pixels);
    if (unit <= limit) return GRAY_DECODED;
    char text[160];
    std::snprintf(text, sizeof text, "one %s of %llu bytes, where %llu pixels allow %llu",
                  TIFFIsTiled(tiff) ? "tile" : "strip", static_cast<unsigned long long>(unit),
                  static_cast<unsigned long long>(budget != 0 ? budget : pixels),
                  static_cast<unsigned long long>(limit));
    listener.messages.keep_detail(text);
    return budget != 0 ? GRAY_OVER_BUDGET : GRAY_UNSUPPORTED;
}

ibitmap *decode(TIFF *tiff, std::uint64_t budget, Listener &listener, gray_status &status) noexcept
{
    const PictureSizes sizes = picture_sizes(tiff);
    status = sizes.refusal != GRAY_DECODED ? sizes.refusal : check_budget(tiff, sizes, budget, listener);
    if (status != GRAY_DECODED) return nullptr;
    Bitmap bitmap(static_cast<ibitmap *>(std::malloc(sizes.bitmap_bytes)));
    if (!bitmap) {
        status = GRAY_OUT_OF_MEMORY;
        return nullptr;
    }
    gray::set_gray_header(bitmap.get(), sizes.width, sizes.height);
    status = read_pixels(tiff, sizes, listener, ibitmap_pixels(bitmap.get()));
    if (status != GRAY_DECODED && status != GRAY_DECODED_IN_PART) return nullptr;
    return bitmap.release();
}

// ---- Messages -------------------------------------------------------------------

// Returns 1 when the message is dealt with here, 0 to let libtiff pass it
// on to its process-wide handlers.
// libtiff names the file in its messages by the name it was opened with,
// which is "" when the caller gave none: such a message names nothing (no
// ": " before its text), as the BMP decoder's do.
int on_message(Listener &listener, bool warning, const char *module, const char *format, va_list arguments)
{
    if (listener.direct) {
        listener.heard = true;
        return 1;
    }
    if (!warning) ++listener.errors;
    if (listener.quiet) return 1;
    // What went wrong, not what libtiff only warns of, is the detail.
    if (!warning) listener.messages.keep_detail(format, arguments);
    const bool unnamed = module && !*module;
    if (!listener.messages.to_sink()) {
        if (!unnamed) return 0;
        listener.messages.tiff_pass_on(listener.client, nullptr, warning, format, arguments);
        return 1;
    }
    listener.messages.tiff_message(unnamed ? nullptr : module, warning, format, arguments);
    return 1;
}

int on_error(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    return on_message(*static_cast<Listener *>(user), false, module, format, arguments);
}

int on_warning(TIFF *, void *user, const char *module, const char *format, va_list arguments)
{
    return on_message(*static_cast<Listener *>(user), true, module, format, arguments);
}

// Open options whose handlers tell `listener`; with a budget, libtiff's
// allocations are held to what one strip or tile may take.
OpenOptions options_for(Listener &listener, std::uint64_t budget)
{
    OpenOptions options(TIFFOpenOptionsAlloc());
    if (!options) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &listener);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &listener);
    if (budget != 0) {
        const std::uint64_t limit = gray::tagged::work_limit(budget);
        constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<tmsize_t>::max());
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(std::min(limit, most)));
#if defined(TIFFLIB_AT_LEAST) && TIFFLIB_AT_LEAST(4, 6, 0)
        // The strip or tile buffer and what decoding it takes besides.
        TIFFOpenOptionsSetMaxCumulatedMemAlloc(options.get(), static_cast<tmsize_t>(std::min(2 * limit, most)));
#endif
    }
    return options;
}

ibitmap *decode_path(const char *path) noexcept
{
    Listener listener{gray::Messages(), nullptr};
    const OpenOptions options = options_for(listener, 0);
    if (!options) return nullptr;
    const TiffHandle tiff(TIFFOpenExt(path, "r", options.get()));
    if (!tiff) return nullptr;
    listener.client = TIFFClientdata(tiff.get());
    gray_status status;
    return decode(tiff.get(), 0, listener, status);
}

// ---- Bytes in memory ----------------------------------------------------------

// libtiff's view of the bytes, its messages going where `listener` says.
TiffHandle open_memory(gray::tagged::MemoryBytes &bytes, Listener &listener, const char *name, std::uint64_t budget)
{
    const OpenOptions options = options_for(listener, budget);
    if (!options) return nullptr;
    return TiffHandle(gray::tagged::open_bytes(bytes, name, options.get()));
}

ibitmap *decode_memory(const std::uint8_t *data, std::size_t size, const gray_options *options,
                       gray_status &status) noexcept
{
    gray::tagged::MemoryBytes bytes{data, data ? size : 0};
    Listener listener{gray::Messages(options), &bytes};
    const std::uint64_t budget = options ? options->max_pixels : 0;
    const TiffHandle tiff = open_memory(bytes, listener, options ? options->name : nullptr, budget);
    if (!tiff) {
        status = gray::tagged::tiff_signature(data, size) ? GRAY_BAD_DATA : GRAY_NOT_THIS_FORMAT;
        return nullptr;
    }
    return decode(tiff.get(), budget, listener, status);
}

gray_status read_info(const std::uint8_t *data, std::size_t size, gray_info &info) noexcept
{
    info = {};
    gray::tagged::MemoryBytes bytes{data, data ? size : 0};
    Listener listener{gray::Messages(), &bytes, true};
    const TiffHandle tiff = open_memory(bytes, listener, nullptr, 0);
    if (!tiff) return gray::tagged::tiff_signature(data, size) ? GRAY_BAD_DATA : GRAY_NOT_THIS_FORMAT;
    const PictureSizes sizes = picture_sizes(tiff.get());
    if (sizes.refusal != GRAY_DECODED) return sizes.refusal;
    info = {sizes.width, sizes.height, 1, std::uint64_t{sizes.width} * sizes.height};
    return GRAY_DECODED;
}

} // namespace

// The C header cannot mark the entry points noexcept;
// everything they run is noexcept, so nothing can escape into C callers.
extern "C" ibitmap *tagged_to_gray(const char *path)
{
    if (!path) return nullptr;
    return decode_path(path);
}

extern "C" ibitmap *tagged_to_gray_from_memory(const void *data, std::size_t size, const gray_options *options,
                                               gray_status *status)
{
    gray_status ignored;
    return decode_memory(static_cast<const std::uint8_t *>(data), size, options, status ? *status : ignored);
}

extern "C" gray_status tagged_to_gray_info(const void *data, std::size_t size, gray_info *info)
{
    gray_info ignored;
    return read_info(static_cast<const std::uint8_t *>(data), size, info ? *info : ignored);
}
