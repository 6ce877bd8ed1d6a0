// PNG output through libpng. libpng reports errors by longjmp, so the
// writer's state lives in objects without destructors between setjmp and
// the end of the write; the file and the writer are released on every path.
#include "display/snapshot.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <png.h>

#include "helpers/owners.h"

namespace inkview {

namespace {

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

// The part that libpng may leave by longjmp: nothing here owns anything.
bool write_rows(png_structp png, png_infop info, std::FILE *file, const std::uint8_t *pixels, int width, int height)
{
    if (setjmp(png_jmpbuf(png))) return false;
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int row = 0; row < height; ++row)
        png_write_row(png, pixels + static_cast<std::size_t>(row) * static_cast<std::size_t>(width));
    png_write_end(png, nullptr);
    return true;
}

} // namespace

bool write_gray_png(const std::string &path, std::span<const std::uint8_t> pixels, int width, int height)
{
    if (width <= 0 || height <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        return false;
    owned::File file{std::fopen(path.c_str(), "wb")};
    if (!file) return false;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png) return false;
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info) return false;
    if (!write_rows(writer.png, writer.info, file.get(), pixels.data(), width, height)) return false;
    return std::fflush(file.get()) == 0;
}

} // namespace inkview
