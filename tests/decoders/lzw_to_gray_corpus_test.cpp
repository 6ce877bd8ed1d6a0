// The GIF decoder on the shared corpus: every file decodes or is refused
// (the sanitizer build watches for the rest), and wherever the corpus gives
// exact references our pixels are the gray formula of the referenced
// colours. Our result is the last image alone, so a composited frame is a
// reference only when that image covers the whole screen without
// transparency; pixels the reference shows transparent are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "graydecoders.h"
#include "owned_bitmap.h"
#include "png_reader.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

using BitmapPtr = fixtures::OwnedBitmap;

BitmapPtr decode_quietly(const fs::path &path)
{
    testing::internal::CaptureStderr();
    BitmapPtr bitmap(lzw_to_gray(path.c_str()));
    testing::internal::GetCapturedStderr();
    return bitmap;
}

Bytes read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int gray_of(int r, int g, int b)
{
    const auto intensity = [](int c) { return static_cast<long>(65535.0 * std::pow(c / 255.0, 1.5) + 0.5); };
    const long sum = 306 * intensity(r) + 601 * intensity(g) + 117 * intensity(b) + 32768;
    return static_cast<int>(std::min(sum >> 18, 255L));
}

// What the test needs to know of a file's layout: the screen, the global
// map and, for each image, its place, size, map and transparency.
struct Frame {
    int left = 0, top = 0, width = 0, height = 0;
    Bytes colors; // the map the image uses, triples
    bool transparent = false;
};

struct Layout {
    int width = 0, height = 0;
    std::vector<Frame> frames;
};

std::optional<Layout> layout_of(const Bytes &d)
{
    if (d.size() < 13) return std::nullopt;
    const auto le16 = [&](std::size_t at) { return d[at] | (d[at + 1] << 8); };
    Layout layout{le16(6), le16(8), {}};
    std::size_t p = 13;
    Bytes global;
    if (d[10] & 0x80) {
        const std::size_t size = 3u << ((d[10] & 7) + 1);
        if (p + size > d.size()) return std::nullopt;
        global.assign(d.begin() + static_cast<std::ptrdiff_t>(p), d.begin() + static_cast<std::ptrdiff_t>(p + size));
        p += size;
    }
    const auto skip_blocks = [&] {
        while (p < d.size() && d[p] != 0) p += d[p] + 1u;
        ++p;
    };
    bool transparent = false;
    while (p < d.size()) {
        const std::uint8_t block = d[p++];
        if (block == 0x3B) break;
        if (block == 0x00) continue;
        if (block == 0x21 && p + 2 < d.size()) {
            if (d[p] == 0xF9) transparent = (d[p + 2] & 1) != 0;
            ++p;
            skip_blocks();
        } else if (block == 0x2C && p + 9 <= d.size()) {
            Frame frame{le16(p), le16(p + 2), le16(p + 4), le16(p + 6), global, transparent};
            const std::uint8_t packed = d[p + 8];
            p += 9;
            if (packed & 0x80) {
                const std::size_t size = 3u << ((packed & 7) + 1);
                if (p + size > d.size()) return std::nullopt;
                frame.colors.assign(d.begin() + static_cast<std::ptrdiff_t>(p),
                                    d.begin() + static_cast<std::ptrdiff_t>(p + size));
                p += size;
            }
            ++p; // minimum code size
            skip_blocks();
            layout.frames.push_back(frame);
            transparent = false;
        } else {
            break;
        }
    }
    return layout;
}

// True when the last image alone is what the screen shows.
bool last_image_fills_screen(const Layout &layout)
{
    if (layout.frames.empty()) return false;
    const Frame &last = layout.frames.back();
    return last.left == 0 && last.top == 0 && last.width == layout.width && last.height == layout.height &&
           !last.transparent;
}

// RGBA pixels, 4 bytes each; returns how many pixels differ from `bitmap`
// among the opaque ones, and counts the compared ones.
struct Comparison {
    std::size_t compared = 0;
    std::size_t differing = 0;
    std::string first_difference;
};

Comparison compare_rgba(const ibitmap *bitmap, const Bytes &rgba)
{
    Comparison result;
    const auto *pixels = ibitmap_const_pixels(bitmap);
    const std::size_t count = static_cast<std::size_t>(bitmap->width) * bitmap->height;
    for (std::size_t i = 0; i < count && 4 * i + 3 < rgba.size(); ++i) {
        if (rgba[4 * i + 3] != 255) continue;
        ++result.compared;
        const int expected = gray_of(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
        if (pixels[i] != expected && result.differing++ == 0)
            result.first_difference = "pixel " + std::to_string(i) + ": " + std::to_string(pixels[i]) + " instead of " +
                                      std::to_string(expected);
    }
    return result;
}

std::optional<Bytes> read_png_rgba(const fs::path &path, int &width, int &height)
{
    auto png = fixtures::read_png(path, fixtures::PngLayout::rgba);
    if (!png) return std::nullopt;
    width = static_cast<int>(png->width);
    height = static_cast<int>(png->height);
    return std::move(png->samples);
}

std::vector<fs::path> gif_files()
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(corpus::root() / "gif")) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.find(".gif") != std::string::npos &&
            name.find(".make-artificial") == std::string::npos && name.find(".png") == std::string::npos)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// An image descriptor of 65308 x 65386 pixels (one of gdk-pixbuf's disabled
// files) asks for two blocks of 4 GiB; the decoder allocates them when the
// machine lets it, which is a measure of the machine, not of the decoder.
bool claims_gigabytes(const Layout &layout)
{
    return std::any_of(layout.frames.begin(), layout.frames.end(), [](const Frame &frame) {
        return static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height) >
               (std::uint64_t{1} << 28);
    });
}

TEST(GifCorpus, EveryFileDecodesOrIsRefused)
{
    REQUIRE_CORPUS("gif");
    const auto files = gif_files();
    ASSERT_GT(files.size(), 150u);
    for (const fs::path &path : files) {
        SCOPED_TRACE(path.string());
        const auto layout = layout_of(read_all(path));
        if (layout && claims_gigabytes(*layout)) continue;
        const BitmapPtr bitmap = decode_quietly(path);
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->depth, 8);
        EXPECT_EQ(bitmap->scanline, bitmap->width);
        if (!layout) continue;
        const bool size_of_an_image =
            std::any_of(layout->frames.begin(), layout->frames.end(), [&](const Frame &frame) {
                return frame.width == bitmap->width && frame.height == bitmap->height;
            });
        EXPECT_TRUE(size_of_an_image) << bitmap->width << "x" << bitmap->height;
    }
}

std::map<std::string, std::string> read_conf(const fs::path &path)
{
    std::map<std::string, std::string> values;
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        const auto equals = line.find(" = ");
        if (equals != std::string::npos) values[section + "." + line.substr(0, equals)] = line.substr(equals + 3);
    }
    return values;
}

// The conformance suite's expected frames, where the last frame is the last
// image on its own.
TEST(GifCorpus, ConformanceSuiteFrames)
{
    REQUIRE_CORPUS("gif/gdk-pixbuf-gif-test-suite");
    const fs::path folder = corpus::root() / "gif/gdk-pixbuf-gif-test-suite";
    int checked = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".conf") continue;
        SCOPED_TRACE(entry.path().filename().string());
        auto conf = read_conf(entry.path());
        std::string frames = conf["config.frames"];
        if (frames.empty()) continue;
        const std::string last = frames.substr(frames.rfind(',') == std::string::npos ? 0 : frames.rfind(',') + 1);
        const fs::path gif = folder / conf["config.input"];
        const fs::path rgba_path = folder / conf[last + ".pixels"];
        const auto layout = layout_of(read_all(gif));
        if (!layout || !last_image_fills_screen(*layout) || !fs::exists(rgba_path)) continue;
        const BitmapPtr bitmap = decode_quietly(gif);
        if (!bitmap) continue; // refused: allowed, and covered by the test above
        ASSERT_EQ(bitmap->width, layout->width);
        ASSERT_EQ(bitmap->height, layout->height);
        const Comparison result = compare_rgba(bitmap.get(), read_all(rgba_path));
        EXPECT_EQ(result.differing, 0u) << result.first_difference;
        if (result.compared > 0) ++checked;
    }
    EXPECT_GE(checked, 20);
}

Bytes palette_indexes_to_rgba(const Bytes &indexes, const Bytes &colors, bool bgra_palette)
{
    Bytes rgba;
    for (const std::uint8_t index : indexes) {
        const std::size_t stride = bgra_palette ? 4 : 3;
        const std::size_t at = index * stride;
        if (at + 2 >= colors.size()) {
            rgba.insert(rgba.end(), {0, 0, 0, 0});
        } else if (bgra_palette) {
            rgba.insert(rgba.end(), {colors[at + 2], colors[at + 1], colors[at], 255});
        } else {
            rgba.insert(rgba.end(), {colors[at], colors[at + 1], colors[at + 2], 255});
        }
    }
    return rgba;
}

// Palette-index files: each pixel's index, through the given palette (BGRA
// bytes) or the image's own map.
TEST(GifCorpus, WuffsIndexFiles)
{
    REQUIRE_CORPUS("gif/wuffs");
    const fs::path folder = corpus::root() / "gif/wuffs";
    struct Row {
        const char *gif, *indexes, *palette;
    };
    const Row rows[] = {{"bricks-dither.gif", "bricks-dither.indexes", "bricks-dither.palette"},
                        {"bricks-nodither.gif", "bricks-nodither.indexes", "bricks-nodither.palette"},
                        {"bricks-gray.gif", "bricks-gray.indexes", nullptr},
                        {"muybridge.gif", "muybridge-frame-014.indexes", nullptr}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.gif);
        const auto layout = layout_of(read_all(folder / row.gif));
        ASSERT_TRUE(layout && last_image_fills_screen(*layout));
        const Bytes palette = row.palette ? read_all(folder / row.palette) : layout->frames.back().colors;
        const Bytes rgba = palette_indexes_to_rgba(read_all(folder / row.indexes), palette, row.palette != nullptr);
        const BitmapPtr bitmap = decode_quietly(folder / row.gif);
        ASSERT_NE(bitmap, nullptr);
        const Comparison result = compare_rgba(bitmap.get(), rgba);
        EXPECT_EQ(result.compared, static_cast<std::size_t>(layout->width) * static_cast<std::size_t>(layout->height));
        EXPECT_EQ(result.differing, 0u) << result.first_difference;
    }
}

// Reference PNGs of files holding a single image at the screen's origin.
// The corpus's other PNGs beside GIFs (wuffs' hat, harvesters, hibiscus and
// hippopotamus, image-gif's test.png) are the pictures the GIFs were
// quantised from, not decodings of them, so they are no reference here.
TEST(GifCorpus, ReferencePngsOfSingleImages)
{
    REQUIRE_CORPUS("gif");
    const fs::path root = corpus::root() / "gif";
    const std::pair<const char *, const char *> pairs[] = {
        {"wuffs/pjw-thumbnail.gif", "wuffs/pjw-thumbnail.png"},
        {"image-rs/images/simple/sample_1.gif", "image-rs/reference/simple/sample_1.gif.png"},
        {"image-rs/images/simple/alpha_gif_a.gif", "image-rs/reference/simple/alpha_gif_a.gif.png"},
        {"image-rs/images/anim/interlaced.gif", "image-rs/reference/anim/interlaced.gif.png"},
    };
    int checked = 0;
    for (const auto &[gif, png] : pairs) {
        SCOPED_TRACE(gif);
        const auto layout = layout_of(read_all(root / gif));
        ASSERT_TRUE(layout.has_value());
        ASSERT_EQ(layout->frames.size(), 1u);
        int width = 0, height = 0;
        const auto rgba = read_png_rgba(root / png, width, height);
        ASSERT_TRUE(rgba.has_value());
        const BitmapPtr bitmap = decode_quietly(root / gif);
        ASSERT_NE(bitmap, nullptr);
        if (bitmap->width != width || bitmap->height != height) continue;
        const Comparison result = compare_rgba(bitmap.get(), *rgba);
        EXPECT_EQ(result.differing, 0u) << result.first_difference << " of " << result.compared;
        ++checked;
    }
    EXPECT_EQ(checked, 4);
}

} // namespace
