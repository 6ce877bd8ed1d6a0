// Snapshots: the display written as an 8-bit gray PNG. Internal to inkview.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace inkview {

// Writes width x height gray pixels, rows top first; false on any failure.
bool write_gray_png(const std::string &path, std::span<const std::uint8_t> pixels, int width, int height);

} // namespace inkview
