// libFuzzer target for the BMP decoder. The decoder takes a path, so each
// input is written to one anonymous in-memory file, opened by the decoder as
// /proc/self/fd/N. libtiff's error handler is silenced: messages are no
// finding, and printing them would slow the run down. The last pixel of a
// returned bitmap is read, so that a block shorter than its header says shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tiffio.h>

#include "graydecoders.h"
#include "helpers/bytes.h"
#include "input_file.h"

namespace {

// Pictures above this many pixels or rows are skipped: a few header bytes
// can claim a 4-gigapixel bitmap, or 65535 rows of one seek and read each,
// which only measures the allocator and the system calls, not the decoder.
constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 20;
constexpr std::uint64_t max_fuzz_rows = 1024;

// Whether the width and height, as the decoder reads them, ask for more
// than the caps. Negative widths are refused by the decoder anyway.
bool too_large(const std::uint8_t *data, std::size_t size)
{
    if (size < 26) return false;
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (helpers::read_le32(data + 14) == 12) {
        width = static_cast<std::int16_t>(helpers::read_le16(data + 18));
        height = static_cast<std::int16_t>(helpers::read_le16(data + 20));
    } else {
        width = static_cast<std::int32_t>(helpers::read_le32(data + 18));
        height = static_cast<std::int32_t>(helpers::read_le32(data + 22));
    }
    const auto rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    const auto columns = static_cast<std::uint64_t>(width < 0 ? 0 : width);
    return rows > max_fuzz_rows || columns * rows > max_fuzz_pixels;
}

void silent(const char *, const char *, va_list) {}


} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TIFFSetErrorHandler(silent);
    TIFFSetWarningHandler(silent);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (too_large(data, size)) return 0;
    const std::string path = fuzz::input_path(data, size);
    if (path.empty()) std::abort();
    ibitmap *bitmap = dib_to_gray(path.c_str());
    if (!bitmap) return 0;
    const std::size_t count = std::size_t{bitmap->width} * bitmap->height;
    const volatile unsigned char *pixels = ibitmap_pixels(bitmap);
    if (count > 0 && (pixels[0] | pixels[count - 1]) > 255) std::abort();
    if (bitmap->depth != 8 || bitmap->scanline != bitmap->width) std::abort();
    std::free(bitmap);
    return 0;
}
