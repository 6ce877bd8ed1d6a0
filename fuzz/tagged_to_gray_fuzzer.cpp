// libFuzzer target for the TIFF decoder: each input through the memory entry
// point, under a budget of four million pixels (a few header bytes can claim
// a gigapixel raster, which only measures the allocator), libtiff's messages
// dropped by the sink.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "graydecoders.h"

namespace {

constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 22;

void drop(void *, const char *) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const gray_options options{max_fuzz_pixels, drop, nullptr, "fuzz", nullptr, 0};
    gray_status status = GRAY_DECODED;
    ibitmap *bitmap = tagged_to_gray_from_memory(data, size, &options, &status);
    if ((bitmap != nullptr) != (status == GRAY_DECODED || status == GRAY_DECODED_IN_PART)) std::abort();
    if (bitmap) {
        // Touch every pixel so that a short block shows up under ASan.
        const std::size_t count = std::size_t{bitmap->width} * bitmap->height;
        unsigned sum = 0;
        for (std::size_t index = 0; index < count; ++index) sum += ibitmap_pixels(bitmap)[index];
        if (bitmap->depth != 8 || bitmap->scanline != bitmap->width) std::abort();
        static volatile unsigned sink;
        sink = sum;
        std::free(bitmap);
    }
    return 0;
}
