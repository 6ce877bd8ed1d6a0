// The GIF benchmarks' pictures (see gif_files.h).
#include "gif_files.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gif_writer.h"

namespace bench_gif_files {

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
    Bytes pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const double phase = seed * 0.7;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double wave = std::sin(x * 0.0031 + phase) * std::cos(y * 0.0047) + 0.5 * std::sin((x + y) * 0.011);
            const int level = static_cast<int>(128 + 80 * wave) + static_cast<int>(random() % 5) - 2;
            pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)] =
                static_cast<std::uint8_t>(level < 0     ? 0
                                          : level > 255 ? 255
                                                        : level);
        }
    return pixels;
}

// One image: descriptor, local map when given, LZW data in sub-blocks.
void put_image(Bytes &out, const Bytes &pixels, int width, int height, bool interlaced, const Bytes *local)
{
    std::uint8_t packed = interlaced ? 0x40 : 0;
    if (local) packed |= 0x87;
    gif::append(out,
                gif::image_descriptor(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), packed));
    if (local) gif::append(out, gif::color_map(*local, 8));
    out.push_back(8);
    gif::append(out,
                gif::sub_blocks(gif::lzw_encode(interlaced ? gif::interlace_rows(pixels, width, height) : pixels, 8)));
}

// Screen with a 256-entry global map (colour resolution 8 bits).
Bytes start(int width, int height, const std::string &version)
{
    Bytes out = gif::header(version);
    gif::append(out, gif::screen(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0xF7));
    gif::append(out, gif::color_map(palette(0), 8));
    return out;
}

} // namespace

void write_picture(const std::string &path, int width, int height, bool interlaced)
{
    Bytes out = start(width, height, "87a");
    put_image(out, picture(width, height, 1), width, height, interlaced, nullptr);
    out.push_back(0x3B);
    gif::write_file(path, out);
}

void write_frames(const std::string &path, int width, int height)
{
    Bytes out = start(width, height, "89a");
    for (int frame = 0; frame < 8; ++frame) {
        // Graphic control: leave the frame in place, 0.1 s, no transparency.
        gif::append(out, Bytes{0x21, 0xF9, 0x04, 0x04, 10, 0, 0, 0x00});
        const Bytes local = palette(frame * 17);
        put_image(out, picture(width, height, 10 + static_cast<unsigned>(frame)), width, height, false, &local);
    }
    out.push_back(0x3B);
    gif::write_file(path, out);
}

} // namespace bench_gif_files
