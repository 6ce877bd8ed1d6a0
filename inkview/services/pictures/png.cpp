// PNG covers through libpng. Every colour type and bit depth is expanded
// to 8-bit RGBA (palette and low-depth gray expanded, transparency keys
// made alpha, 16-bit samples rounded to 8), then turned to gray with the
// project's weights and laid over white by its alpha. libpng reports
// errors by longjmp to the setjmp of the function that called it; those
// functions hold only trivially destructible locals.
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

#include "helpers/gray.h"
#include "services/pictures/images.h"

namespace inkview::services {
namespace {

// What libpng may keep besides the rows: ancillary chunks held (palettes
// of suggestions, unknown chunks) and the bytes of any one chunk, or what
// it inflates to (a colour profile). Text chunks say nothing a cover needs
// and are passed over unread, however many: a hundred zTXt chunks of 8 MB
// each would otherwise all be inflated and kept.
constexpr png_uint_32 max_png_kept_chunks = 64;
constexpr png_alloc_size_t max_png_chunk_bytes = png_alloc_size_t{4} << 20;
constexpr png_byte text_chunks[] = {'t', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0, 'i', 'T', 'X', 't', 0};

// Interlaced pictures arrive in seven passes over the whole picture, which
// must then be held as RGBA at once; keep that within bounds.
constexpr std::size_t max_interlaced_pixels = std::size_t{1} << 24;

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemorySource source;
};

struct PngReaderFree {
    void operator()(PngReader *reader) const
    {
        png_destroy_read_struct(&reader->png, reader->info ? &reader->info : nullptr, nullptr);
        delete reader;
    }
};

void jump_out(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void ignore_warning(png_structp, png_const_charp) {}

void read_from_memory(png_structp png, png_bytep out, png_size_t length)
{
    auto *source = static_cast<MemorySource *>(png_get_io_ptr(png));
    if (length > source->bytes.size() - source->offset) png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->offset, length);
    source->offset += length;
}

void set_transforms(png_structp png, png_infop info)
{
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// Reads the header; the picture's size lands in image. Returns the number
// of interlace passes, 0 on failure.
int start(PngReader &reader, GrayImage &image)
{
    if (setjmp(png_jmpbuf(reader.png))) return 0;
    png_set_read_fn(reader.png, &reader.source, read_from_memory);
    png_set_user_limits(reader.png, 0xFFFF, 0xFFFF);
    png_set_chunk_cache_max(reader.png, max_png_kept_chunks);
    png_set_chunk_malloc_max(reader.png, max_png_chunk_bytes);
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, text_chunks, 3);
    png_read_info(reader.png, reader.info);
    image.width = png_get_image_width(reader.png, reader.info);
    image.height = png_get_image_height(reader.png, reader.info);
    const bool interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    if (pixels == 0 || pixels > (interlaced ? max_interlaced_pixels : max_picture_pixels)) return 0;
    set_transforms(reader.png, reader.info);
    if (png_get_rowbytes(reader.png, reader.info) != image.width * 4) return 0;
    return interlaced ? 7 : 1;
}

// Reads every pass of every row; rows[y] points at row y's RGBA bytes.
// Without interlace, all rows may share one buffer.
bool read_rows(PngReader &reader, png_bytep *rows, std::size_t height, int passes, GrayImage &image,
               void (*row_done)(const png_byte *, std::size_t, GrayImage &))
{
    if (setjmp(png_jmpbuf(reader.png))) return false;
    for (int pass = 0; pass < passes; ++pass)
        for (std::size_t y = 0; y < height; ++y) {
            png_read_row(reader.png, rows[y], nullptr);
            if (pass == passes - 1) row_done(rows[y], y, image);
        }
    return true;
}

void rgba_to_gray(const png_byte *rgba, std::size_t y, GrayImage &image)
{
    std::uint8_t *gray = image.pixels.data() + y * image.width;
    for (std::size_t x = 0; x < image.width; ++x, rgba += 4) {
        const std::uint32_t value = gray::gray_of(rgba[0], rgba[1], rgba[2]);
        const std::uint32_t alpha = rgba[3];
        gray[x] = static_cast<std::uint8_t>((value * alpha + 255 * (255 - alpha) + 127) / 255);
    }
}

} // namespace

std::optional<GrayImage> decode_png(std::span<const std::uint8_t> bytes)
{
    std::unique_ptr<PngReader, PngReaderFree> reader(new PngReader);
    reader->source.bytes = bytes;
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, jump_out, ignore_warning);
    if (!reader->png) return std::nullopt;
    reader->info = png_create_info_struct(reader->png);
    if (!reader->info) return std::nullopt;
    GrayImage image;
    const int passes = start(*reader, image);
    if (passes == 0) return std::nullopt;
    image.pixels.resize(image.width * image.height);
    const std::size_t rgba_rows = passes > 1 ? image.height : 1;
    std::vector<png_byte> rgba(rgba_rows * image.width * 4);
    std::vector<png_bytep> rows(image.height);
    for (std::size_t y = 0; y < image.height; ++y) rows[y] = rgba.data() + (passes > 1 ? y * image.width * 4 : 0);
    if (!read_rows(*reader, rows.data(), image.height, passes, image, rgba_to_gray)) return std::nullopt;
    return image;
}

} // namespace inkview::services
