// libFuzzer target for the GIF decoder. The decoder takes a path, so each
// input goes into an anonymous in-memory file handed over as /proc/self/fd/N.
// Run with -close_fd_mask=2: the decoder's diagnostics are no finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "graydecoders.h"

namespace {

int input_file()
{
    static const int fd = memfd_create("lzw_to_gray_fuzz", 0);
    return fd;
}

bool put_input(const std::uint8_t *data, std::size_t size)
{
    const int fd = input_file();
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t wrote = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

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
    if (!put_input(data, size)) return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(input_file());
    ibitmap *bitmap = lzw_to_gray(path.c_str());
    if (bitmap) check_bitmap(bitmap);
    std::free(bitmap);
    return 0;
}
