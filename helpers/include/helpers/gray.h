// Colour to gray, the one formula of the tree: luminance with the weights
// 306, 601 and 117 (they add up to 1024) in integer arithmetic. The
// decoders, covers, drawing colours and snapshots all go through it, so a
// colour gives the same gray wherever it is used.
#pragma once

#include <cstdint>

namespace gray {

inline constexpr std::uint32_t red_weight = 306;
inline constexpr std::uint32_t green_weight = 601;
inline constexpr std::uint32_t blue_weight = 117;

// 8-bit components to gray, rounded: (306 R + 601 G + 117 B + 512) >> 10.
constexpr std::uint8_t gray_of(std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    return static_cast<std::uint8_t>((red_weight * red + green_weight * green + blue_weight * blue + 512) >> 10);
}

// A 24-bit RGB colour as programs give it (0xRRGGBB; higher bits ignored).
constexpr std::uint8_t gray_of_colour(int colour)
{
    const auto value = static_cast<std::uint32_t>(colour);
    return gray_of((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace gray
