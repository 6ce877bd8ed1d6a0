// The GIF decoder and its peers as the GIF benchmarks run them: ours through
// its path and memory entry points, giflib's DGifSlurp and its DGifGetLine
// path, the giflib results turned to gray with the decoder's own gamma table
// and weights, so that every contender gives the same picture.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "helpers/owners.h"

namespace bench_gif {

// A gray picture in one malloc block, as every contender leaves it.
struct Picture {
    owned::Malloced<unsigned char> block;
    const unsigned char *pixels = nullptr;
    unsigned width = 0, height = 0;
    explicit operator bool() const { return pixels != nullptr; }
    bool operator==(const Picture &other) const
    {
        return width == other.width && height == other.height &&
               std::memcmp(pixels, other.pixels, std::size_t{width} * height) == 0;
    }
};

struct GifCloser {
    void operator()(GifFileType *gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

using Levels = std::array<unsigned char, 256>;

// The decoder's colour to gray: 1.5 gamma to 16 bits, weights 306/601/117.
Levels gray_levels(const ColorMapObject *map);
Picture to_gray(const GifByteType *indexes, int width, int height, const Levels &levels);

Picture ours(const std::string &path);
// On the file's bytes read into memory once, untimed, as a cover read out of
// an archive is held.
Picture ours_from_memory(const std::string &path);
Picture giflib_slurp(const std::string &path);
Picture giflib_lines(const std::string &path);

} // namespace bench_gif
