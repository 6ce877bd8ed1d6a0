// In-memory JPEG and PNG writers for test fixtures. Failures throw
// std::runtime_error: a fixture that cannot be made is a broken test. Both
// libraries report errors by longjmp back to the setjmp of the function
// that called them; those functions hold only trivially destructible
// locals, the owners live in their callers.
#include "image_encoders.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <jpeglib.h>
#include <png.h>

namespace fixtures {
namespace {

// Holds everything one compression allocates, outside the function that calls setjmp. The zeroed
// info lets the destructor run even when jpeg_create_compress did not finish. buffer comes from
// malloc inside libjpeg, hence free.
struct JpegCompressor {
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    std::jmp_buf jump;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    ~JpegCompressor()
    {
        jpeg_destroy_compress(&info);
        std::free(buffer);
    }
};

// libjpeg's default error_exit ends the process; this one returns control to compress instead.
// client_data is the way back from the library's struct to the jump buffer.
void jpeg_jump_out(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegCompressor *>(info->client_data)->jump, 1); }

bool compress(JpegCompressor &jpeg, int width, int height, int components, const std::uint8_t *samples, int quality,
              bool progressive)
{
    // The error manager, the jump handler and client_data must be in place before
    // jpeg_create_compress, which can itself fail and then jumps through them.
    jpeg.info.err = jpeg_std_error(&jpeg.error);
    jpeg.error.error_exit = jpeg_jump_out;
    jpeg.info.client_data = &jpeg;
    if (setjmp(jpeg.jump)) return false;
    jpeg_create_compress(&jpeg.info);
    jpeg.info.client_data = &jpeg;
    // libjpeg allocates and grows the block itself; buffer and size describe the finished JPEG
    // only after jpeg_finish_compress.
    jpeg_mem_dest(&jpeg.info, &jpeg.buffer, &jpeg.size);
    jpeg.info.image_width = static_cast<JDIMENSION>(width);
    jpeg.info.image_height = static_cast<JDIMENSION>(height);
    jpeg.info.input_components = components;
    jpeg.info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Derives its settings from in_color_space and input_components, so both come first. Quality
    // and progression adjust these defaults and would be overwritten if set earlier.
    jpeg_set_defaults(&jpeg.info);
    jpeg_set_quality(&jpeg.info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&jpeg.info);
    jpeg_start_compress(&jpeg.info, TRUE);
    while (jpeg.info.next_scanline < jpeg.info.image_height) {
        // next_scanline advances as libjpeg accepts rows. With width 4 and 3 components, row 2
        // starts at byte 2 * 4 * 3 = 24. The cast only drops const: the samples are read, not
        // changed.
        JSAMPROW row = const_cast<JSAMPROW>(samples) + static_cast<std::size_t>(jpeg.info.next_scanline) *
                                                           static_cast<std::size_t>(width) *
                                                           static_cast<std::size_t>(components);
        jpeg_write_scanlines(&jpeg.info, &row, 1);
    }
    jpeg_finish_compress(&jpeg.info);
    return true;
}

void png_append(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), length);
}

// Given no flush function, libpng would fall back on one that treats the io pointer as a FILE, and
// here it is a std::string.
void png_no_flush(png_structp) {}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool write_png(PngWriter &writer, const PngPicture &picture, const png_color *palette, int palette_size,
               png_bytep *rows)
{
    if (setjmp(png_jmpbuf(writer.png))) return false;
    png_set_IHDR(writer.png, writer.info, static_cast<png_uint_32>(picture.width),
                 static_cast<png_uint_32>(picture.height), picture.bit_depth, static_cast<int>(picture.colour),
                 picture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette_size > 0) png_set_PLTE(writer.png, writer.info, palette, palette_size);
    if (!picture.palette_alpha.empty())
        png_set_tRNS(writer.png, writer.info, picture.palette_alpha.data(),
                     static_cast<int>(picture.palette_alpha.size()), nullptr);
    png_write_info(writer.png, writer.info);
    // libpng reads this many bytes through each row pointer, so a wrong size must stop here. Ten
    // 1-bit gray pixels pack into 2 bytes, so a height of 3 needs exactly 6 bytes of rows.
    if (png_get_rowbytes(writer.png, writer.info) * static_cast<std::size_t>(picture.height) != picture.rows.size())
        return false;
    png_write_image(writer.png, rows);
    png_write_end(writer.png, nullptr);
    return true;
}

} // namespace

std::string encode_jpeg(int width, int height, int components, const std::vector<std::uint8_t> &samples, int quality,
                        bool progressive)
{
    // Keeps compress from reading past samples: 2 x 3 RGB pixels need 2 * 3 * 3 = 18 bytes.
    if (samples.size() !=
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * static_cast<std::size_t>(components))
        throw std::runtime_error("image_encoders: wrong JPEG sample count");
    JpegCompressor jpeg;
    if (!compress(jpeg, width, height, components, samples.data(), quality, progressive))
        throw std::runtime_error("image_encoders: libjpeg failed");
    return std::string(reinterpret_cast<const char *>(jpeg.buffer), jpeg.size);
}

std::string encode_png(const PngPicture &picture)
{
    std::string out;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png) throw std::runtime_error("image_encoders: no PNG writer");
    writer.info = png_create_info_struct(writer.png);
    png_set_write_fn(writer.png, &out, png_append, png_no_flush);
    std::vector<png_color> palette;
    // Takes whole triples: 7 bytes give two colours, and the last byte is ignored.
    for (std::size_t i = 0; i + 2 < picture.palette_rgb.size(); i += 3)
        palette.push_back({picture.palette_rgb[i], picture.palette_rgb[i + 1], picture.palette_rgb[i + 2]});
    // The division rounds down and leaves the check to write_png: 7 bytes over 3 rows give a
    // stride of 2, but no row size times 3 makes 7, so the picture is refused there.
    const std::size_t stride = picture.height > 0 ? picture.rows.size() / static_cast<std::size_t>(picture.height) : 0;
    std::vector<png_bytep> rows;
    rows.reserve(static_cast<std::size_t>(std::max(picture.height, 0)));
    for (int y = 0; y < picture.height; ++y)
        rows.push_back(const_cast<png_bytep>(picture.rows.data()) + static_cast<std::size_t>(y) * stride);
    if (!write_png(writer, picture, palette.data(), static_cast<int>(palette.size()), rows.data()))
        throw std::runtime_error("image_encoders: libpng failed");
    return out;
}

} // namespace fixtures
