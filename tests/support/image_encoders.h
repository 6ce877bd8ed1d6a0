// Encodes tiny pictures in memory for cover tests: JPEG through libjpeg,
// PNG through libpng, in every PNG colour type the tests need.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// JPEG of width x height pixels; samples holds components bytes a pixel
// (1 gray, 3 RGB), rows top first. Quality 100 keeps flat areas exact.
std::string encode_jpeg(int width, int height, int components, const std::vector<std::uint8_t> &samples,
                        int quality = 100, bool progressive = false);

// PNG colour types, as the format numbers them.
enum class PngColour { gray = 0, rgb = 2, palette = 3, gray_alpha = 4, rgba = 6 };

struct PngPicture {
    int width = 0;
    int height = 0;
    PngColour colour = PngColour::gray;
    int bit_depth = 8;
    // Rows top first, packed as the format stores them (16-bit samples big
    // endian, low depths several pixels a byte, palette indexes for palette).
    std::vector<std::uint8_t> rows;
    std::vector<std::uint8_t> palette_rgb;   // 3 bytes an entry, for palette
    std::vector<std::uint8_t> palette_alpha; // tRNS entries, may be empty
    bool interlaced = false;
};

std::string encode_png(const PngPicture &picture);

} // namespace fixtures
