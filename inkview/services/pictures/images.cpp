// Cover pictures: telling the formats apart, the project's own decoders
// for GIF, BMP and TIFF (which read files, so the bytes go through a
// temporary file), and the area-averaging scaler.
#include "services/pictures/images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include "support/bytes.h"
#include "services/resources.h"

namespace inkview::services {
namespace {

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view magic)
{
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

struct FreeBitmap {
    void operator()(ibitmap *bitmap) const { std::free(bitmap); }
};

// Removes the temporary file however the decoding ends.
struct Unlink {
    void operator()(const std::string *path) const { ::unlink(path->c_str()); }
};

bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

std::optional<GrayImage> from_bitmap(const ibitmap *bitmap)
{
    if (!bitmap || bitmap->depth != 8 || bitmap->scanline < bitmap->width) return std::nullopt;
    if (bitmap->width == 0 || bitmap->height == 0) return std::nullopt;
    if (std::size_t{bitmap->width} * bitmap->height > max_picture_pixels) return std::nullopt;
    GrayImage image;
    image.width = bitmap->width;
    image.height = bitmap->height;
    image.pixels.resize(image.width * image.height);
    const std::uint8_t *rows = ibitmap_const_pixels(bitmap);
    for (std::size_t y = 0; y < image.height; ++y)
        std::memcpy(image.pixels.data() + y * image.width, rows + y * bitmap->scanline, image.width);
    return image;
}

std::uint64_t magnitude(std::int32_t value)
{
    return value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(value))
                     : static_cast<std::uint64_t>(value);
}

// The pixel count that a BMP or GIF header claims, read before the decoder
// runs so that a few bytes cannot make it fill gigabytes. Unknown: 0.
std::uint64_t claimed_pixels(std::span<const std::uint8_t> bytes)
{
    if (starts_with(bytes, "BM") && bytes.size() >= 26) {
        if (read_le32(bytes.data() + 14) == 12) // OS/2 1.x: 16-bit sizes
            return std::uint64_t{read_le16(bytes.data() + 18)} * read_le16(bytes.data() + 20);
        const auto width = static_cast<std::int32_t>(read_le32(bytes.data() + 18));
        const auto height = static_cast<std::int32_t>(read_le32(bytes.data() + 22));
        return magnitude(width) * magnitude(height);
    }
    if (starts_with(bytes, "GIF") && bytes.size() >= 10) // the logical screen
        return std::uint64_t{read_le16(bytes.data() + 6)} * read_le16(bytes.data() + 8);
    return 0;
}

std::optional<GrayImage> decode_through_file(ibitmap *(*decoder)(const char *), std::span<const std::uint8_t> bytes)
{
    if (claimed_pixels(bytes) > max_picture_pixels) return std::nullopt;
    const char *folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/inkview-cover-XXXXXX";
    UniqueFd fd{Descriptor(::mkstemp(path.data()))};
    if (!fd) return std::nullopt;
    const std::unique_ptr<const std::string, Unlink> remove_later(&path);
    if (!write_all(fd.get().get(), bytes)) return std::nullopt;
    fd.reset();
    const std::unique_ptr<ibitmap, FreeBitmap> bitmap(decoder(path.c_str()));
    return from_bitmap(bitmap.get());
}

// The share of [start, start + length) that lies in [cell * size, (cell + 1) * size).
std::uint64_t overlap(std::uint64_t start, std::uint64_t length, std::uint64_t cell, std::uint64_t size)
{
    const std::uint64_t low = std::max(start, cell * size);
    const std::uint64_t high = std::min(start + length, (cell + 1) * size);
    return high > low ? high - low : 0;
}

} // namespace

std::optional<GrayImage> decode_picture(std::span<const std::uint8_t> bytes, std::size_t fit_width,
                                        std::size_t fit_height)
{
    if (starts_with(bytes, "\xFF\xD8\xFF")) return decode_jpeg(bytes, fit_width, fit_height);
    if (starts_with(bytes, "\x89PNG\r\n\x1A\n")) return decode_png(bytes);
    if (starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a")) return decode_through_file(lzw_to_gray, bytes);
    if (starts_with(bytes, "BM")) return decode_through_file(dib_to_gray, bytes);
    if (starts_with(bytes, std::string_view("II*\0", 4)) || starts_with(bytes, std::string_view("MM\0*", 4)))
        return decode_through_file(tagged_to_gray, bytes);
    return std::nullopt;
}

Size fit_size(std::size_t width, std::size_t height, std::size_t box_width, std::size_t box_height)
{
    const std::uint64_t w = width, h = height, bw = box_width, bh = box_height;
    if (w == 0 || h == 0 || bw == 0 || bh == 0) return {0, 0};
    if (w * bh >= h * bw) {
        const std::uint64_t scaled = (h * bw + w / 2) / w;
        return {box_width, static_cast<std::size_t>(std::clamp<std::uint64_t>(scaled, 1, bh))};
    }
    const std::uint64_t scaled = (w * bh + h / 2) / h;
    return {static_cast<std::size_t>(std::clamp<std::uint64_t>(scaled, 1, bw)), box_height};
}

// On a grid where a source pixel is size.width units wide and a result
// pixel image.width units, both rows span the same length, so the weights
// are whole numbers; likewise vertically. Each result pixel's weights add
// up to image.width * image.height.
GrayImage scale_area_average(const GrayImage &image, Size size)
{
    const std::uint64_t sw = image.width, sh = image.height, dw = size.width, dh = size.height;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || image.pixels.size() < sw * sh) return {};
    std::vector<std::uint64_t> sums(size.width * size.height, 0);
    std::vector<std::uint64_t> row(size.width);
    for (std::uint64_t sy = 0; sy < sh; ++sy) {
        std::fill(row.begin(), row.end(), 0);
        for (std::uint64_t sx = 0; sx < sw; ++sx) {
            const std::uint64_t value = image.pixels[sy * sw + sx];
            for (std::uint64_t dx = sx * dw / sw; dx < dw && dx * sw < (sx + 1) * dw; ++dx)
                row[dx] += value * overlap(sx * dw, dw, dx, sw);
        }
        for (std::uint64_t dy = sy * dh / sh; dy < dh && dy * sh < (sy + 1) * dh; ++dy) {
            const std::uint64_t weight = overlap(sy * dh, dh, dy, sh);
            for (std::uint64_t dx = 0; dx < dw; ++dx) sums[dy * dw + dx] += row[dx] * weight;
        }
    }
    GrayImage scaled{size.width, size.height, std::vector<std::uint8_t>(sums.size())};
    const std::uint64_t total = sw * sh;
    for (std::size_t i = 0; i < sums.size(); ++i) scaled.pixels[i] = static_cast<std::uint8_t>((sums[i] + total / 2) / total);
    return scaled;
}

ibitmap *to_ibitmap(const GrayImage &image)
{
    const auto bytes = checked_mul(image.width, image.height);
    if (!bytes || *bytes == 0 || image.width > 0xFFFF || image.height > 0xFFFF) return nullptr;
    auto *bitmap = static_cast<ibitmap *>(std::malloc(sizeof(ibitmap) + *bytes));
    if (!bitmap) return nullptr;
    const auto width = static_cast<std::uint16_t>(image.width), height = static_cast<std::uint16_t>(image.height);
    *bitmap = ibitmap{width, height, 8, width};
    std::memcpy(ibitmap_pixels(bitmap), image.pixels.data(), *bytes);
    return bitmap;
}

} // namespace inkview::services
