// libFuzzer target for the BMP decoder. The decoder takes a path, so each
// input is written to one anonymous in-memory file, opened by the decoder as
// /proc/self/fd/N. libtiff's error handler is silenced: messages are no
// finding, and printing them would slow the run down. Every pixel of a
// returned bitmap is read, so that a block shorter than its header says shows.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "graydecoders.h"

namespace {

// Pictures above this many pixels are skipped: a few header bytes can claim
// a 4-gigapixel bitmap, which only measures the allocator, not the decoder.
constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 20;

std::uint32_t le(const std::uint8_t *data, int bytes)
{
    std::uint32_t value = 0;
    for (int k = bytes - 1; k >= 0; --k) value = value << 8 | data[k];
    return value;
}

// Width × |height| as the decoder reads them; 0 when the header is short.
std::uint64_t claimed_pixels(const std::uint8_t *data, std::size_t size)
{
    if (size < 26) return 0;
    if (le(data + 14, 4) == 12) {
        const auto width = static_cast<std::int16_t>(le(data + 18, 2));
        const auto height = static_cast<std::int16_t>(le(data + 20, 2));
        return static_cast<std::uint64_t>(std::abs(std::int64_t{width})) * std::abs(std::int64_t{height});
    }
    const auto width = static_cast<std::int32_t>(le(data + 18, 4));
    const auto height = static_cast<std::int32_t>(le(data + 22, 4));
    const std::int64_t w = width < 0 ? 0 : width; // negative widths are refused
    return static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(std::abs(std::int64_t{height}));
}

void silent(const char *, const char *, va_list) {}

int input_file()
{
    static const int fd = [] {
        TIFFSetErrorHandler(silent);
        TIFFSetWarningHandler(silent);
        return memfd_create("dib_to_gray_fuzz", 0);
    }();
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const int fd = input_file();
    if (fd < 0) std::abort();
    if (claimed_pixels(data, size) > max_fuzz_pixels) return 0;
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    ibitmap *bitmap = dib_to_gray(path.c_str());
    if (!bitmap) return 0;
    const std::size_t count = std::size_t{bitmap->width} * bitmap->height;
    const unsigned char *pixels = ibitmap_pixels(bitmap);
    unsigned sum = 0;
    for (std::size_t k = 0; k < count; ++k) sum += pixels[k];
    if (bitmap->depth != 8 || bitmap->scanline != bitmap->width || sum == 0xFFFFFFFFu) std::abort();
    std::free(bitmap);
    return 0;
}
