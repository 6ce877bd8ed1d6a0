// Times the GIF decoder against giflib on the files of gif_make_files, in one
// run: lzw_to_gray, giflib's DGifSlurp and giflib's DGifGetLine path, the
// giflib results turned to gray with the same gamma table and weights. Every
// output is checked byte for byte against ours before timings count.
// Usage: gif_bench DIRECTORY [ROUNDS]
#include <gif_lib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graydecoders.h"

namespace {

using Gray = std::vector<unsigned char>; // width, height (2 bytes each), pixels

struct GifCloser {
    void operator()(GifFileType *gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// The decoder's colour to gray: 1.5 gamma to 16 bits, weights 306/601/117.
void gray_levels(const ColorMapObject *map, unsigned char levels[256])
{
    std::uint16_t gamma[256];
    for (int i = 0; i < 256; ++i) gamma[i] = static_cast<std::uint16_t>(65535.0 * std::pow(i / 255.0, 1.5) + 0.5);
    std::memset(levels, 0, 256);
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
        const GifColorType &c = map->Colors[i];
        const std::uint32_t sum = 306u * gamma[c.Red] + 601u * gamma[c.Green] + 117u * gamma[c.Blue] + 32768u;
        levels[i] = static_cast<unsigned char>(std::min<std::uint32_t>(sum >> 18, 255));
    }
}

Gray to_gray(const GifByteType *indexes, int width, int height, const ColorMapObject *map)
{
    unsigned char levels[256];
    gray_levels(map, levels);
    const std::size_t count = static_cast<std::size_t>(width) * height;
    Gray out(4 + count);
    out[0] = static_cast<unsigned char>(width), out[1] = static_cast<unsigned char>(width >> 8);
    out[2] = static_cast<unsigned char>(height), out[3] = static_cast<unsigned char>(height >> 8);
    for (std::size_t i = 0; i < count; ++i) out[4 + i] = levels[indexes[i]];
    return out;
}

Gray ours(const std::string &path)
{
    ibitmap *bitmap = lzw_to_gray(path.c_str());
    if (!bitmap) return {};
    const std::size_t count = static_cast<std::size_t>(bitmap->width) * bitmap->height;
    Gray out(4 + count);
    std::memcpy(out.data(), bitmap, 4);
    std::memcpy(out.data() + 4, ibitmap_const_pixels(bitmap), count);
    std::free(bitmap);
    return out;
}

Gray giflib_slurp(const std::string &path)
{
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK || gif->ImageCount < 1) return {};
    const SavedImage &image = gif->SavedImages[gif->ImageCount - 1];
    const ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    return to_gray(image.RasterBits, image.ImageDesc.Width, image.ImageDesc.Height, map);
}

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
    raster.resize(static_cast<std::size_t>(width) * height);
    const auto row = [&](int y) { return raster.data() + static_cast<std::size_t>(y) * width; };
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

Gray giflib_lines(const std::string &path)
{
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif) return {};
    std::vector<GifByteType> raster;
    Gray last;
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
        last = to_gray(raster.data(), gif->Image.Width, gif->Image.Height, map);
    }
}

struct Contender {
    const char *name;
    std::function<Gray(const std::string &)> decode;
    std::vector<double> times;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool bench_file(const std::string &path, int rounds)
{
    std::vector<Contender> contenders = {{"lzw_to_gray", ours, {}},
                                         {"giflib DGifSlurp", giflib_slurp, {}},
                                         {"giflib DGifGetLine", giflib_lines, {}}};
    const Gray reference = ours(path);
    if (reference.empty()) {
        std::printf("%s: lzw_to_gray gave no bitmap\n", path.c_str());
        return false;
    }
    bool same = true;
    for (auto &c : contenders) {
        if (c.decode(path) != reference) {
            std::printf("%s: %s differs from lzw_to_gray\n", path.c_str(), c.name);
            same = false;
        }
    }
    for (int round = 0; round < rounds; ++round)
        for (auto &c : contenders) {
            const auto start = std::chrono::steady_clock::now();
            const Gray result = c.decode(path);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            c.times.push_back(took.count());
        }
    const double our_time = median(contenders[0].times);
    std::printf("%s (%u x %u)%s\n", path.c_str(), reference[0] | (reference[1] << 8), reference[2] | (reference[3] << 8),
                same ? ", outputs identical" : "");
    for (auto &c : contenders)
        std::printf("  %-20s median %8.2f ms  min %8.2f ms  ratio to lzw_to_gray %5.2fx\n", c.name, median(c.times),
                    *std::min_element(c.times.begin(), c.times.end()), median(c.times) / our_time);
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gif_bench DIRECTORY [ROUNDS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // The decoder names every local colour map on stderr; that is no timing.
    if (!std::freopen("/dev/null", "w", stderr)) return 2;
    bool same = true;
    for (const char *name : {"photo.gif", "interlaced.gif", "frames.gif"}) same = bench_file(dir + "/" + name, rounds) && same;
    return same ? 0 : 1;
}
