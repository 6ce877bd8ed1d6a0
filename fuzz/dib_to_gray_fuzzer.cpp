// libFuzzer target for the BMP decoder: each input through the memory entry
// point, under a budget of a million pixels (a few header bytes can claim a
// 4-gigapixel bitmap, which only measures the allocator), its messages
// dropped. The last pixel of a returned bitmap is read, so that a block
// shorter than its header says shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graydecoders.h"

namespace {

constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 20;

void drop(void *, const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const gray_options options{max_fuzz_pixels, drop, nullptr, "fuzz", nullptr, 0};
    gray_status status = GRAY_DECODED;
    ibitmap *bitmap = dib_to_gray_from_memory(data, size, &options, &status);
    if ((bitmap != nullptr) != (status == GRAY_DECODED || status == GRAY_DECODED_IN_PART)) std::abort();
    if (!bitmap) return 0;
    const std::size_t count = std::size_t{bitmap->width} * bitmap->height;
    const volatile unsigned char *pixels = ibitmap_pixels(bitmap);
    if (count > 0 && (pixels[0] | pixels[count - 1]) > 255) std::abort();
    if (bitmap->depth != 8 || bitmap->scanline != bitmap->width) std::abort();
    std::free(bitmap);
    return 0;
}
