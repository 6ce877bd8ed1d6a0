// Bytes in memory opened by libtiff as a file of their size. Internal: not
// installed.
#pragma once

#include <tiffio.h>

#include <cstddef>
#include <cstdint>

namespace gray::tagged {

struct MemoryBytes {
    const std::uint8_t *data;
    std::uint64_t size;
    std::uint64_t at = 0; // libtiff's place in them
};

// libtiff's handle on the bytes (which must outlive it), or null when
// libtiff cannot open them as a TIFF; `name` names them in its messages.
TIFF *open_bytes(MemoryBytes &bytes, const char *name, TIFFOpenOptions *options);

// Whether the bytes begin as a TIFF or BigTIFF does.
bool tiff_signature(const std::uint8_t *data, std::size_t size);

} // namespace gray::tagged
