// The helpers' side of their call (svg_render.h): the box from their
// arguments, the picture from their standard input, the answer onto their
// standard output. Internal to inkview.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "services/pictures/fit.h"

namespace inkview::services {

// The box from a helper's arguments (argv[1], argv[2]), each side a decimal
// number from 1 to max_picture_pixels and nothing else.
std::optional<Size> box_of(int argc, char **argv);

// The whole of standard input, or nothing when it is larger than any
// picture the library reads.
std::optional<std::vector<std::uint8_t>> read_picture();

// Writes the answer: the header, then the pixels. False when it cannot.
bool write_answer(Size size, const std::vector<std::uint8_t> &pixels);

// Says why there is no picture, in place of one, cut to max_failure_bytes.
void write_failure(std::string_view reason);

} // namespace inkview::services
