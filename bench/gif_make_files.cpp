// Writes the GIF decoder benchmark's input files with giflib's encoder:
//   photo.gif       4000 x 3000, 256 colours, a smooth picture with dither
//                   noise, so that LZW strings are as short as a photo's;
//   interlaced.gif  the same picture stored interlaced;
//   frames.gif      eight 2000 x 1500 frames, each with its own local map.
// Usage: gif_make_files DIRECTORY
#include <gif_lib.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct GifCloser {
    void operator()(GifFileType *gif) const noexcept
    {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

struct MapFree {
    void operator()(ColorMapObject *map) const noexcept { GifFreeMapObject(map); }
};
using MapPtr = std::unique_ptr<ColorMapObject, MapFree>;

MapPtr palette(int shift)
{
    MapPtr map(GifMakeMapObject(256, nullptr));
    for (int i = 0; i < 256; ++i) {
        map->Colors[i].Red = static_cast<GifByteType>((i * 7 + shift) & 0xFF);
        map->Colors[i].Green = static_cast<GifByteType>(i);
        map->Colors[i].Blue = static_cast<GifByteType>((255 - i + shift) & 0xFF);
    }
    return map;
}

// Low-frequency waves quantised to 256 levels, with random dither of a few
// levels: neighbouring pixels mostly differ, as in a dithered photo.
std::vector<GifByteType> picture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<GifByteType> pixels(static_cast<std::size_t>(width) * height);
    const double phase = seed * 0.7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double wave = std::sin(x * 0.0031 + phase) * std::cos(y * 0.0047) + 0.5 * std::sin((x + y) * 0.011);
            const int level = static_cast<int>(128 + 80 * wave) + static_cast<int>(random() % 5) - 2;
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<GifByteType>(level < 0 ? 0 : level > 255 ? 255 : level);
        }
    return pixels;
}

bool put_image(GifFileType *gif, const std::vector<GifByteType> &pixels, int width, int height, bool interlaced,
               const ColorMapObject *local)
{
    if (EGifPutImageDesc(gif, 0, 0, width, height, interlaced, local) != GIF_OK) return false;
    std::vector<int> rows;
    if (interlaced) {
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = start[pass]; row < height; row += step[pass]) rows.push_back(row);
    } else {
        for (int row = 0; row < height; ++row) rows.push_back(row);
    }
    for (int row : rows) {
        auto *line = const_cast<GifByteType *>(pixels.data()) + static_cast<std::size_t>(row) * width;
        if (EGifPutLine(gif, line, width) != GIF_OK) return false;
    }
    return true;
}

bool write_single(const std::string &path, bool interlaced)
{
    int error = 0;
    GifPtr gif(EGifOpenFileName(path.c_str(), false, &error));
    if (!gif) return false;
    const MapPtr map = palette(0);
    if (EGifPutScreenDesc(gif.get(), 4000, 3000, 8, 0, map.get()) != GIF_OK) return false;
    return put_image(gif.get(), picture(4000, 3000, 1), 4000, 3000, interlaced, nullptr);
}

bool write_frames(const std::string &path)
{
    int error = 0;
    GifPtr gif(EGifOpenFileName(path.c_str(), false, &error));
    if (!gif) return false;
    EGifSetGifVersion(gif.get(), true);
    const MapPtr global = palette(0);
    if (EGifPutScreenDesc(gif.get(), 2000, 1500, 8, 0, global.get()) != GIF_OK) return false;
    for (int frame = 0; frame < 8; ++frame) {
        GifByteType control[4] = {0x04, 10, 0, 0};
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK) return false;
        const MapPtr local = palette(frame * 17);
        if (!put_image(gif.get(), picture(2000, 1500, 10 + static_cast<unsigned>(frame)), 2000, 1500, false, local.get()))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_make_files DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    if (!write_single(dir + "/photo.gif", false) || !write_single(dir + "/interlaced.gif", true) ||
        !write_frames(dir + "/frames.gif")) {
        std::fprintf(stderr, "gif_make_files: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
