// The GIF benchmarks' pictures, written with the tests' GIF writer: a smooth
// picture quantised to 256 colours with dither noise, so that LZW strings are
// as short as a photo's, stored plain or interlaced; and an animation of
// frames with local colour maps.
#pragma once

#include <string>

namespace bench_gif_files {

// One image of width x height under a 256-entry global map.
void write_picture(const std::string &path, int width, int height, bool interlaced);

// Eight frames of width x height, each with its own local map and a graphic
// control extension.
void write_frames(const std::string &path, int width, int height);

} // namespace bench_gif_files
