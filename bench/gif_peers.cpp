// The GIF benchmarks' contenders (see gif_peers.h).
#include "gif_peers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "graydecoders.h"

namespace bench_gif {

Levels gray_levels(const ColorMapObject *map)
{
    std::uint16_t gamma[256];
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<std::uint16_t>(65535.0 * std::pow(i / 255.0, 1.5) + 0.5);
    Levels levels{};
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType &c = map->Colors[i];
        const std::uint32_t sum = 306u * gamma[c.Red] + 601u * gamma[c.Green] + 117u * gamma[c.Blue] + 32768u;
        levels[static_cast<std::size_t>(i)] = static_cast<unsigned char>(std::min<std::uint32_t>(sum >> 18, 255));
    }
    return levels;
}

Picture to_gray(const GifByteType *indexes, int width, int height, const Levels &levels)
{
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    Picture out;
    out.block.reset(static_cast<unsigned char *>(std::malloc(count ? count : 1)));
    if (!out.block) return {};
    unsigned char *to = out.block.get();
    for (std::size_t i = 0; i < count; ++i) to[i] = levels[indexes[i]];
    out.pixels = to;
    out.width = static_cast<unsigned>(width), out.height = static_cast<unsigned>(height);
    return out;
}

namespace {

// Takes the bitmap, which may be null, into a Picture that frees it.
Picture picture_of(ibitmap *bitmap)
{
    if (!bitmap) return {};
    Picture out;
    out.block.reset(reinterpret_cast<unsigned char *>(bitmap));
    out.pixels = ibitmap_const_pixels(bitmap);
    out.width = bitmap->width, out.height = bitmap->height;
    return out;
}

} // namespace

Picture ours(const std::string &path)
{
    ibitmap *bitmap = lzw_to_gray(path.c_str());
    return picture_of(bitmap);
}

Picture ours_from_memory(const std::string &path)
{
    static std::map<std::string, std::vector<unsigned char>> held;
    auto found = held.find(path);
    if (found == held.end()) {
        std::ifstream in(path, std::ios::binary);
        found = held.emplace(path, std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {})).first;
    }
    // No options: messages go to stderr, as the path function's do.
    ibitmap *bitmap = lzw_to_gray_from_memory(found->second.data(), found->second.size(), nullptr, nullptr);
    return picture_of(bitmap);
}

Picture giflib_slurp(const std::string &path)
{
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return {};
    const SavedImage &image = gif->SavedImages[gif->ImageCount - 1];
    const ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    return to_gray(image.RasterBits, image.ImageDesc.Width, image.ImageDesc.Height, gray_levels(map));
}

namespace {

bool skip_extension(GifFileType *gif)
{
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    while (block) {
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    }
    return true;
}

// One image through DGifGetLine, rows placed by the interlace passes.
bool read_lines(GifFileType *gif, std::vector<GifByteType> &raster)
{
    const int width = gif->Image.Width, height = gif->Image.Height;
    raster.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const auto row = [&](int y) {
        return raster.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    };
    if (!gif->Image.Interlace) {
        for (int y = 0; y < height; ++y)
            if (DGifGetLine(gif, row(y), width) != GIF_OK) return false;
        return true;
    }
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < height; y += step[pass])
            if (DGifGetLine(gif, row(y), width) != GIF_OK) return false;
    return true;
}

} // namespace

Picture giflib_lines(const std::string &path)
{
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) return {};
    std::vector<GifByteType> raster;
    Picture last;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return last;
        if (type == TERMINATE_RECORD_TYPE) return last;
        if (type == EXTENSION_RECORD_TYPE) {
            if (!skip_extension(gif.get())) return last;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK || !read_lines(gif.get(), raster)) return last;
        const ColorMapObject *map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        last = to_gray(raster.data(), gif->Image.Width, gif->Image.Height, gray_levels(map));
    }
}

} // namespace bench_gif
