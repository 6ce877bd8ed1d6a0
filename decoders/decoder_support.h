// Helpers shared by the decoder modules: the gray weights and formula,
// checked size arithmetic and little-endian reads (from the helpers
// target, named here as the modules use them) and the bitmap's header and
// allocation.
// Internal: not installed, not part of the C interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include <sys/mman.h>

#include "graydecoders.h"
#include "helpers/bytes.h"
#include "helpers/gray.h"

namespace gray {

using helpers::checked_add;
using helpers::checked_mul;
using helpers::read_le16;
using helpers::read_le32;

inline void write_le16(std::uint8_t *bytes, std::uint32_t value)
{
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Writes the header of a depth-8 bitmap whose scanline is its width; each
// field holds the low 16 bits of its value, little-endian.
inline void set_gray_header(ibitmap *bitmap, std::uint32_t width, std::uint32_t height)
{
    auto *bytes = reinterpret_cast<std::uint8_t *>(bitmap);
    write_le16(bytes + 0, width);
    write_le16(bytes + 2, height);
    write_le16(bytes + 4, 8);
    write_le16(bytes + 6, width);
}

// A large buffer about to be written whole: asks the kernel to back it with
// huge pages where it has them, which turns thousands of page faults into a
// few. Only advice: where it is refused, nothing changes.
inline void advise_huge_pages(void *block, std::size_t size)
{
    constexpr std::uintptr_t page = 4096;
    constexpr std::size_t worth_it = std::size_t{4} << 20;
    if (!block || size < worth_it) return;
    // The whole pages within the block: from its first page boundary on.
    const std::size_t skip = (page - reinterpret_cast<std::uintptr_t>(block) % page) % page;
    const std::size_t length = (size - skip) & ~std::size_t{page - 1};
#ifdef MADV_HUGEPAGE
    madvise(static_cast<std::uint8_t *>(block) + skip, length, MADV_HUGEPAGE);
#else
    (void)skip, (void)length;
#endif
}

} // namespace gray
