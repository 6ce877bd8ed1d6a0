// Previews through libpng's simplified interface, which reports a failed
// write as a status rather than through a long jump.
#include "previews.h"

#include <cstring>

#include <png.h>

namespace art {

namespace {

using helpers::Failure;
using helpers::Result;

// Reduces each picture to its four grays, lays them in an 8-bit gray buffer and hands that to
// libpng. Picture::level gives 0 to 3, which times 85 spreads over 0, 85, 170 and 255. The buffer
// starts white, so whatever the mock page leaves uncovered stays paper. The first failed write
// ends the run; PNGs written before it stay on disk.
struct Gray {
    int width, height;
    std::vector<unsigned char> pixels;
    Gray(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), 255) {}
    unsigned char &at(int x, int y) { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

Result<void> write_png(const std::string &path, const Gray &gray)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(gray.width);
    image.height = static_cast<png_uint_32>(gray.height);
    image.format = PNG_FORMAT_GRAY;
    // The zero row stride tells libpng that rows follow each other without padding, as Gray stores
    // them.
    const int written = png_image_write_to_file(&image, path.c_str(), 0, gray.pixels.data(), 0, nullptr);
    const std::string message = image.message;
    png_image_free(&image);
    if (!written) return Failure{path + ": " + message};
    return {};
}

// Lays the picture at (left, top), mirrored as asked.
void put(Gray &page, const Picture &picture, int left, int top, bool flip_x = false, bool flip_y = false)
{
    // Pixels replace what was there, white ones included, so the later picture wins an overlap;
    // parts off the page are dropped. A flip reads from the far edge: in a picture 5 wide, x = 0
    // takes column 4.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const int sx = flip_x ? picture.width - 1 - x : x, sy = flip_y ? picture.height - 1 - y : y;
            const int px = left + x, py = top + y;
            if (px >= 0 && px < page.width && py >= 0 && py < page.height)
                page.at(px, py) = static_cast<unsigned char>(picture.level(sx, sy) * 85);
        }
}

Gray enlarged(const Picture &picture, int times)
{
    Gray gray(picture.width * times, picture.height * times);
    for (int y = 0; y < gray.height; ++y)
        for (int x = 0; x < gray.width; ++x)
            gray.at(x, y) = static_cast<unsigned char>(picture.level(x / times, y / times) * 85);
    return gray;
}

// Relies on the order of set.pictures: top strip, side strip, three vignettes, and a placeholder
// at placeholders_from.
Gray mock_page(const ScreenSet &set)
{
    const std::vector<Picture> &p = set.pictures;
    const Picture &top = p[0], &side = p[1];
    Gray page(set.width, set.height);
    put(page, side, 0, 0);
    put(page, top, side.width, 0);
    put(page, side, set.width - side.width, 0, true);
    put(page, top, side.width, set.height - top.height, false, true);
    // Multiplying before dividing keeps the integer offsets in proportion: a unit of 24 gives 24 *
    // 20 / 16 = 30.
    const int unit = side.width; // 16 at scale 1
    put(page, p[2], set.width / 2 - p[2].width / 2, unit * 20 / 16);
    put(page, p[3], set.width / 2 - p[3].width / 2, unit * 200 / 16);
    put(page, p[placeholders_from], unit * 25 / 16, unit * 300 / 16);
    put(page, p[4], set.width / 2 - p[4].width / 2, unit * 480 / 16);
    return page;
}

} // namespace

// The folder must already exist, and names within a set must differ, since the path is built from
// name and screen size alone. Only the first set, recognised by its address, also gets
// enlargements.
Result<void> write_previews(const std::string &folder, const std::vector<ScreenSet> &sets)
{
    for (const ScreenSet &set : sets) {
        const std::string screen = std::to_string(set.width) + "x" + std::to_string(set.height);
        for (const Picture &picture : set.pictures) {
            std::string stem = folder;
            stem.append("/").append(picture.name).append("-").append(screen);
            // Four times larger, each pixel a block, to judge the gray steps.
            if (&set == &sets.front())
                if (Result<void> done = write_png(stem + "-x4.png", enlarged(picture, 4)); !done) return done;
            if (Result<void> done = write_png(stem + ".png", enlarged(picture, 1)); !done) return done;
        }
        std::string page = folder;
        page.append("/page-").append(screen).append(".png");
        if (Result<void> done = write_png(page, mock_page(set)); !done) return done;
    }
    return {};
}

} // namespace art
