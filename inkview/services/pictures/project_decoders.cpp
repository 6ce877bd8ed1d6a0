// GIF, BMP and TIFF covers through the project's own decoders, which take
// a file path. The bytes go into an anonymous memory file (memfd_create),
// whose "/proc/self/fd/N" name the decoders open like any file: nothing is
// written to a folder, and nothing is left behind however the process ends.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include "graydecoders.h"
#include "helpers/owners.h"
#include "services/pictures/images.h"
#include "services/pictures/sizes.h"

namespace inkview::services {
namespace {

// A memory file holding bytes, or none when the system gives none.
owned::Fd memory_file(std::span<const std::uint8_t> bytes)
{
    owned::Fd fd{owned::Descriptor(::memfd_create("inkview-cover", MFD_CLOEXEC))};
    if (!fd || !owned::write_all(fd.get().get(), bytes.data(), bytes.size())) return nullptr;
    return fd;
}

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

std::optional<GrayImage> decode_with_project_decoder(picture_format::Format format,
                                                     std::span<const std::uint8_t> bytes)
{
    using picture_format::Format;
    ibitmap *(*decoder)(const char *) = format == Format::gif    ? lzw_to_gray
                                        : format == Format::bmp  ? dib_to_gray
                                        : format == Format::tiff ? tagged_to_gray
                                                                 : nullptr;
    if (!decoder || !within_pixel_cap(format, bytes)) return std::nullopt;
    const owned::Fd fd = memory_file(bytes);
    if (!fd) return std::nullopt;
    const std::string path = "/proc/self/fd/" + std::to_string(fd.get().get());
    const owned::Malloced<ibitmap> bitmap(decoder(path.c_str()));
    return from_bitmap(bitmap.get());
}

} // namespace inkview::services
