// libFuzzer target for the TIFF decoder. The decoder takes a path, so each
// input is placed in an anonymous in-memory file and handed over as
// /proc/self/fd/N. libtiff's handlers are silenced: its messages are no
// finding, and printing them would slow the run down.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <tiffio.h>

#include "graydecoders.h"
#include "helpers/owners_tiff.h"
#include "input_file.h"

namespace {

// Pictures above this many pixels are skipped: a few header bytes can claim
// a gigapixel raster, which only measures the allocator, not the decoder.
constexpr std::uint64_t max_fuzz_pixels = std::uint64_t{1} << 22;

struct MemoryTiff {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t position;
};

tmsize_t memory_read(thandle_t handle, void *buffer, tmsize_t count)
{
    auto *file = static_cast<MemoryTiff *>(handle);
    if (count < 0 || file->position >= file->size) return 0;
    const std::size_t available = file->size - file->position;
    const std::size_t taken = static_cast<std::size_t>(count) < available ? static_cast<std::size_t>(count) : available;
    std::memcpy(buffer, file->data + file->position, taken);
    file->position += taken;
    return static_cast<tmsize_t>(taken);
}

tmsize_t memory_write(thandle_t, void *, tmsize_t) { return 0; }

toff_t memory_seek(thandle_t handle, toff_t offset, int whence)
{
    auto *file = static_cast<MemoryTiff *>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = file->position;
    if (whence == SEEK_END) base = file->size;
    file->position = static_cast<std::size_t>(base + offset);
    return file->position;
}

int memory_close(thandle_t) { return 0; }
toff_t memory_size(thandle_t handle) { return static_cast<MemoryTiff *>(handle)->size; }

bool small_enough(const std::uint8_t *data, std::size_t size)
{
    MemoryTiff file{data, size, 0};
    const owned::Tiff tiff(TIFFClientOpen("fuzz", "rm", &file, memory_read, memory_write,
                                                                memory_seek, memory_close, memory_size, nullptr,
                                                                nullptr));
    if (!tiff) return true; // the decoder's own failing open is worth running
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    return std::uint64_t{width} * height <= max_fuzz_pixels;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (!small_enough(data, size)) return 0;
    const std::string path = fuzz::input_path(data, size);
    if (path.empty()) std::abort();
    ibitmap *bitmap = tagged_to_gray(path.c_str());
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
