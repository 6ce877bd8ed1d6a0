// libFuzzer target for the GIF decoder. The decoder takes a path, so each
// input goes into an anonymous in-memory file handed over as /proc/self/fd/N.
// Run with -close_fd_mask=2: the decoder's diagnostics are no finding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graydecoders.h"
#include "input_file.h"

namespace {

// Reads every byte of the result, so that a bitmap shorter than its header
// claims shows up as an overflow.
void check_bitmap(const ibitmap *bitmap)
{
    if (bitmap->depth != 8 || bitmap->scanline != bitmap->width) std::abort();
    const std::size_t count = static_cast<std::size_t>(bitmap->width) * bitmap->height;
    const unsigned char *pixels = ibitmap_const_pixels(bitmap);
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += pixels[i];
    if (sum == 0xFFFFFFFFu) std::abort(); // keeps the loop
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string path = fuzz::input_path(data, size);
    if (path.empty()) return 0;
    ibitmap *bitmap = lzw_to_gray(path.c_str());
    if (bitmap) check_bitmap(bitmap);
    std::free(bitmap);
    return 0;
}
