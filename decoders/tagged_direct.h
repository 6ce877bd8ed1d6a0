// TIFF pictures of the layouts met most, read strip by strip (or tile by
// tile) with libtiff's own decoding and turned into grays here, instead of
// through libtiff's RGBA raster; and the size of the buffer one strip or
// tile needs, which the decoder checks against its budget before libtiff
// reads any. Internal: not installed.
#pragma once

#include <tiffio.h>

#include <cstdint>

namespace gray::tagged {

// The bytes libtiff's buffer for one strip (or tile) of the picture takes:
// width x samples x bytes a sample x rows a strip (within the picture), or
// the tile's sides x samples x bytes a sample. 0 when libtiff cannot say.
std::uint64_t work_unit_bytes(TIFF *tiff);

// The most a strip or tile may take for a picture of `pixels` pixels (or a
// budget of that many): 8 bytes a pixel (four 16-bit samples) and 1 MiB for
// a small picture in large tiles. libtiff's single allocations are held to
// it too.
std::uint64_t work_limit(std::uint64_t pixels);

enum class Direct {
    decoded,      // every pixel written
    other_layout, // not a layout read here: the RGBA raster reads it
    failed        // libtiff failed or said something: read it again through the raster
};

// 8-bit gray (either photometric), 8-bit palette with a 16-bit colour map,
// 8-bit RGB and RGBA (alpha associated or unspecified) in contiguous
// samples, top row first; uncompressed, LZW, Deflate or PackBits. Writes
// width x height grays, exactly those of libtiff's RGBA raster through the
// gray formula. `heard` is set by the caller's message handlers: a message
// while the strips are read makes the read fail, so that the raster's read
// gives every message in its own order.
Direct read_direct(TIFF *tiff, std::uint32_t width, std::uint32_t height, std::uint8_t *pixels,
                   const bool &heard) noexcept;

} // namespace gray::tagged
