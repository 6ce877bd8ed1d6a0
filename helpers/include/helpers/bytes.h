// Little-endian reads and size arithmetic checked against 32 bits, for the
// readers of picture and archive formats.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace helpers {

constexpr std::uint16_t read_le16(const std::uint8_t *bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

constexpr std::uint32_t read_le32(const std::uint8_t *bytes)
{
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

// a * b when the product fits in 32 bits unsigned.
constexpr std::optional<std::uint32_t> checked_mul(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<std::uint32_t>::max() / a) return std::nullopt;
    return static_cast<std::uint32_t>(a * b);
}

// a + b when the sum fits in 32 bits unsigned.
constexpr std::optional<std::uint32_t> checked_add(std::uint64_t a, std::uint64_t b)
{
    if (a > std::numeric_limits<std::uint32_t>::max() || b > std::numeric_limits<std::uint32_t>::max() - a)
        return std::nullopt;
    return static_cast<std::uint32_t>(a + b);
}

} // namespace helpers
