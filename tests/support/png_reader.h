// The tests' one PNG reader: the stored samples as 8-bit gray, RGB or RGBA,
// with palettes and low bit depths expanded and 16-bit samples cut to their
// high byte, and no gamma or colour profile applied, so that a reference
// picture compares with a decoder's output sample for sample.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace fixtures {

enum class PngLayout {
    gray, // only files stored as gray without alpha; others are refused
    rgb,  // gray made RGB, alpha dropped
    rgba, // gray made RGB, opaque alpha added where there is none
};

struct PngPicture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> samples; // rows top first, 1, 3 or 4 a pixel
};

// The picture, or nothing when the file cannot be read as PNG (or, for the
// gray layout, is not stored as gray).
std::optional<PngPicture> read_png(const std::filesystem::path &path, PngLayout layout);

} // namespace fixtures
