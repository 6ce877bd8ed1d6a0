// Rows of colour samples to gray bytes: the conversions the BMP and TIFF
// decoders spend most of their time in, each in a plain form and, on ARM
// processors with NEON, a vector form. The forms give the same bytes; which
// one runs is chosen once per picture from what the processor reports
// (getauxval's hardware capabilities), so a build for the baseline processor
// still uses NEON where the device has it. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gray::rows {

// Gray of each colour index (a 256-byte table).
using IndexGrays = const std::uint8_t *;

struct Kernels {
    // Blue, green, red bytes (BMP's 24-bit order).
    void (*bgr24)(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
    // Blue, green, red and an unused byte.
    void (*bgrx32)(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
    // Red, green, blue bytes (TIFF's order).
    void (*rgb24)(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
    // Red, green, blue and a byte that does not count (alpha); libtiff's
    // raster values, in memory order on a little-endian processor.
    void (*rgbx32)(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
    // One colour index a byte.
    void (*indexed8)(const std::uint8_t *row, std::size_t count, std::uint8_t *out, IndexGrays grays);
};

// The conversions for this processor.
const Kernels &kernels();

// The plain forms, whatever the processor.
const Kernels &plain_kernels();

// Whether kernels() gives a vector form on this processor (false where there
// is none, or where the vector forms are turned off).
bool vector_kernels_in_use();

// Colour indices two at a time, through a table of the grays of every pair
// of indices (65536 entries, 128 KiB): where it pays for its building, on
// large pictures on 32-bit ARM, it takes half the instructions of one
// lookup a pixel. The pixel order of the table assumes a little-endian
// processor, the only kind it pays on.
inline constexpr std::size_t pair_entries = 65536;
bool pairs_pay(std::uint64_t pixels);
void make_pair_grays(IndexGrays grays, std::uint16_t *pairs);
void indexed8_pairs(const std::uint8_t *row, std::size_t count, std::uint8_t *out, const std::uint16_t *pairs);

// Tests: false makes kernels() give the plain forms from then on, true
// gives back the choice by the processor. Not for use while pictures are
// being decoded on other threads.
void allow_vector_kernels(bool allowed);

} // namespace gray::rows
