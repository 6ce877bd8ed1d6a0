// libFuzzer target for the GIF decoder: each input through the memory entry
// point, under a budget of a million pixels (a few header bytes can claim
// gigapixel rasters, which only measures the allocator), its messages
// dropped. The result is checked against its status.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graydecoders.h"

namespace {

constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 20;

void drop(void *, const char *) {}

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
    const gray_options options{max_fuzz_pixels, drop, nullptr, "fuzz", nullptr, 0};
    gray_status status = GRAY_DECODED;
    ibitmap *bitmap = lzw_to_gray_from_memory(data, size, &options, &status);
    if ((bitmap != nullptr) != (status == GRAY_DECODED || status == GRAY_DECODED_IN_PART)) std::abort();
    if (bitmap) check_bitmap(bitmap);
    std::free(bitmap);
    return 0;
}
