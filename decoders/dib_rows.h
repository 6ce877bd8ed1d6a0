// Uncompressed BMP rows, of colour indices, BGR bytes or bit-field masked
// values, to gray bitmap rows. Internal: not installed.
#pragma once

#include <cstdint>

#include "dib_picture.h"

namespace gray::dib {

// Rows that cannot be mapped are read up to this many bytes at a time (at
// least one row).
inline constexpr std::uint32_t stretch_bytes = std::uint32_t{1} << 20;

// Rows of 1, 4, 8, 16 (5-5-5), 24 or 32 bits without masks. Returns the
// number of bitmap rows written, from the top.
std::uint32_t decode_uncompressed(Context &c, const BmpHeader &header, const GrayTable &grays, std::uint8_t *pixels);

// 16- or 32-bit rows described by the masks after the Windows header.
std::uint32_t decode_masked(Context &c, const BmpHeader &header, std::uint8_t *pixels);

} // namespace gray::dib
