// libpng reports errors by longjmp: what it may jump out of holds no
// destructor, and the file and the reader are released on every path.
#include "png_reader.h"

#include <csetjmp>
#include <cstdio>
#include <memory>

#include <png.h>

#include "helpers/owners.h"

namespace fixtures {

namespace {

struct PngRead {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// picture and rows belong to the caller, so a jump back to setjmp skips no destructor of theirs.
// On false, picture may be partly filled.
bool read_rows(PngRead &read, std::FILE *file, PngLayout layout, PngPicture &picture, std::vector<png_bytep> &rows)
{
    if (setjmp(png_jmpbuf(read.png))) return false;
    png_init_io(read.png, file);
    png_read_info(read.png, read.info);
    const png_byte colour = png_get_color_type(read.png, read.info);
    if (layout == PngLayout::gray && colour != PNG_COLOR_TYPE_GRAY) return false;
    // Turns palettes into RGB, low depths into 8 bits and tRNS into alpha. A gray file with tRNS
    // therefore passes the colour check above but fails the size check below: its rows come out at
    // 2 bytes a pixel, not 1.
    png_set_expand(read.png);
    png_set_strip_16(read.png);
    if (layout != PngLayout::gray) png_set_gray_to_rgb(read.png);
    if (layout == PngLayout::rgb) png_set_strip_alpha(read.png);
    if (layout == PngLayout::rgba) png_set_add_alpha(read.png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(read.png);
    // Must follow the transformation requests: it makes png_get_rowbytes describe the converted
    // rows, not the stored ones.
    png_read_update_info(read.png, read.info);
    picture.width = png_get_image_width(read.png, read.info);
    picture.height = png_get_image_height(read.png, read.info);
    const std::size_t channels = layout == PngLayout::gray ? 1 : layout == PngLayout::rgb ? 3 : 4;
    const std::size_t row_bytes = png_get_rowbytes(read.png, read.info);
    // Guards the buffer layout: 5 RGB pixels must fill exactly 5 * 3 = 15 bytes.
    if (row_bytes != picture.width * channels) return false;
    picture.samples.assign(row_bytes * picture.height, 0);
    rows.resize(picture.height);
    for (std::size_t y = 0; y < picture.height; ++y) rows[y] = picture.samples.data() + y * row_bytes;
    png_read_image(read.png, rows.data());
    // Reading on to the end makes a file cut short after its pixels fail too.
    png_read_end(read.png, nullptr);
    return true;
}

} // namespace

std::optional<PngPicture> read_png(const std::filesystem::path &path, PngLayout layout)
{
    // Declared before read, so the file closes only after libpng's structs are gone.
    const owned::File file(std::fopen(path.c_str(), "rb"));
    if (!file) return std::nullopt;
    PngRead read;
    read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!read.png) return std::nullopt;
    read.info = png_create_info_struct(read.png);
    if (!read.info) return std::nullopt;
    PngPicture picture;
    std::vector<png_bytep> rows;
    if (!read_rows(read, file.get(), layout, picture, rows)) return std::nullopt;
    return picture;
}

} // namespace fixtures
