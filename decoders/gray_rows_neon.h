// The NEON row conversions of gray_rows.h, built for ARM processors with
// NEON whatever the rest of the build targets: called only where the
// processor has it. Internal: not installed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gray::rows::neon {

void bgr24(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
void bgrx32(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
void rgb24(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
void rgbx32(const std::uint8_t *row, std::size_t count, std::uint8_t *out);
void indexed8(const std::uint8_t *row, std::size_t count, std::uint8_t *out, const std::uint8_t *grays);

} // namespace gray::rows::neon
