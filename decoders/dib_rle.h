// BMP run-length data (RLE8 and RLE4) expanded into gray bitmap rows.
// Internal: not installed.
#pragma once

#include <cstdint>

#include "dib_picture.h"

namespace gray::dib {

// Reads the run-length data (from the pixel data offset to the end of the
// file) and writes every bitmap row: positions the data does not set are
// white, and c.whole is cleared when the data ends before the picture does.
// Returns the number of bitmap rows written (all or none).
std::uint32_t decode_rle(Context &c, const BmpHeader &header, const GrayTable &grays, std::uint8_t *pixels);

} // namespace gray::dib
