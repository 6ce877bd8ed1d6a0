// Writes the GIF decoder benchmark's input files with the tests' GIF writer:
//   photo.gif       4000 x 3000, 256 colours, a smooth picture with dither
//                   noise, so that LZW strings are as short as a photo's;
//   interlaced.gif  the same picture stored interlaced;
//   frames.gif      eight 2000 x 1500 frames, each with its own local map
//                   and a graphic control extension.
// Usage: gif_make_files DIRECTORY
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <random>
#include <string>
#include <vector>

#include "gif_writer.h"

namespace {

using gif::Bytes;

Bytes palette(int shift)
{
    Bytes colours;
    for (int i = 0; i < 256; ++i) {
        colours.push_back(static_cast<std::uint8_t>((i * 7 + shift) & 0xFF));
        colours.push_back(static_cast<std::uint8_t>(i));
        colours.push_back(static_cast<std::uint8_t>((255 - i + shift) & 0xFF));
    }
    return colours;
}

// Low-frequency waves quantised to 256 levels, with random dither of a few
// levels: neighbouring pixels mostly differ, as in a dithered photo.
Bytes picture(int width, int height, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes pixels(static_cast<std::size_t>(width) * height);
    const double phase = seed * 0.7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double wave = std::sin(x * 0.0031 + phase) * std::cos(y * 0.0047) + 0.5 * std::sin((x + y) * 0.011);
            const int level = static_cast<int>(128 + 80 * wave) + static_cast<int>(random() % 5) - 2;
            pixels[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
        }
    return pixels;
}

// One image: descriptor, local map when given, LZW data in sub-blocks.
void put_image(Bytes &out, const Bytes &pixels, int width, int height, bool interlaced, const Bytes *local)
{
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (local) packed |= 0x87;
    gif::append(out, gif::image_descriptor(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), packed));
    if (local) gif::append(out, gif::color_map(*local, 8));
    out.push_back(8);
    gif::append(out, gif::sub_blocks(gif::lzw_encode(interlaced ? gif::interlace_rows(pixels, width, height) : pixels, 8)));
}

// Screen with a 256-entry global map (colour resolution 8 bits).
Bytes start(std::uint16_t width, std::uint16_t height, const std::string &version)
{
    Bytes out = gif::header(version);
    gif::append(out, gif::screen(width, height, 0xF7));
    gif::append(out, gif::color_map(palette(0), 8));
    return out;
}

void write_single(const std::string &path, bool interlaced)
{
    Bytes out = start(4000, 3000, "87a");
    put_image(out, picture(4000, 3000, 1), 4000, 3000, interlaced, nullptr);
    out.push_back(0x3B);
    gif::write_file(path, out);
}

void write_frames(const std::string &path)
{
    Bytes out = start(2000, 1500, "89a");
    for (int frame = 0; frame < 8; ++frame) {
        // Graphic control: leave the frame in place, 0.1 s, no transparency.
        gif::append(out, Bytes{0x21, 0xF9, 0x04, 0x04, 10, 0, 0, 0x00});
        const Bytes local = palette(frame * 17);
        put_image(out, picture(2000, 1500, 10 + static_cast<unsigned>(frame)), 2000, 1500, false, &local);
    }
    out.push_back(0x3B);
    gif::write_file(path, out);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gif_make_files DIRECTORY\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        write_single(dir + "/photo.gif", false);
        write_single(dir + "/interlaced.gif", true);
        write_frames(dir + "/frames.gif");
    } catch (const std::exception &error) {
        std::fprintf(stderr, "gif_make_files: %s\n", error.what());
        return 1;
    }
    return 0;
}
