// Cover pictures: SVG apart from the raster formats (raster.cpp), and
// the area-averaging scaler.
#include "services/pictures/images.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "helpers/bytes.h"

namespace inkview::services {
namespace {

// The share of [start, start + length) that lies in [cell * size, (cell + 1) * size).
std::uint64_t overlap(std::uint64_t start, std::uint64_t length, std::uint64_t cell, std::uint64_t size)
{
    const std::uint64_t low = std::max(start, cell * size);
    const std::uint64_t high = std::min(start + length, (cell + 1) * size);
    return high > low ? high - low : 0;
}

} // namespace

Result<GrayImage> decode_picture(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    if (picture_format::sniff(bytes.data(), bytes.size()) != picture_format::Format::svg)
        return decode_raster(bytes, fit_width, fit_height);
    std::optional<GrayImage> image = decode_svg(bytes, fit_width, fit_height);
    if (!image) return Failure{no_decodable_picture};
    return std::move(*image);
}

bool is_real_cover(const GrayImage &image)
{
    if (image.width < min_cover_side || image.height < min_cover_side || image.pixels.empty()) return false;
    const std::uint8_t first = image.pixels.front();
    return std::any_of(image.pixels.begin(), image.pixels.end(), [&](std::uint8_t value) { return value != first; });
}

// On a grid where a source pixel is size.width units wide and a result
// pixel image.width units, both rows span the same length, so the weights
// are whole numbers; likewise vertically. Each result pixel's weights add
// up to image.width * image.height.
GrayImage scale_area_average(const GrayImage &image, Size size)
{
    const std::uint64_t sw = image.width, sh = image.height, dw = size.width, dh = size.height;
    if (sw == 0 || sh == 0 || dw == 0 || dh == 0 || image.pixels.size() < sw * sh) return {};
    // The result columns each source column reaches, and with what weight,
    // once for the whole picture: the rows then need no division.
    struct Share {
        std::uint32_t column;
        std::uint32_t weight;
    };
    std::vector<Share> shares;
    std::vector<std::size_t> first_share(image.width + 1);
    for (std::size_t sx = 0; sx < image.width; ++sx) {
        first_share[sx] = shares.size();
        for (std::uint64_t dx = sx * dw / sw; dx < dw && dx * sw < (sx + 1) * dw; ++dx)
            shares.push_back(
                {static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(overlap(sx * dw, dw, dx, sw))});
    }
    first_share[image.width] = shares.size();
    std::vector<std::uint64_t> sums(size.width * size.height, 0);
    std::vector<std::uint64_t> row(size.width);
    for (std::uint64_t sy = 0; sy < sh; ++sy) {
        std::fill(row.begin(), row.end(), 0);
        const std::uint8_t *source = image.pixels.data() + sy * sw;
        for (std::size_t sx = 0; sx < image.width; ++sx) {
            const std::uint64_t value = source[sx];
            for (std::size_t i = first_share[sx]; i < first_share[sx + 1]; ++i)
                row[shares[i].column] += value * shares[i].weight;
        }
        for (std::uint64_t dy = sy * dh / sh; dy < dh && dy * sh < (sy + 1) * dh; ++dy) {
            const std::uint64_t weight = overlap(sy * dh, dh, dy, sh);
            std::uint64_t *into = sums.data() + dy * dw;
            for (std::size_t dx = 0; dx < size.width; ++dx) into[dx] += row[dx] * weight;
        }
    }
    GrayImage scaled{size.width, size.height, std::vector<std::uint8_t>(sums.size())};
    const std::uint64_t total = sw * sh;
    for (std::size_t i = 0; i < sums.size(); ++i)
        scaled.pixels[i] = static_cast<std::uint8_t>((sums[i] + total / 2) / total);
    return scaled;
}

ibitmap *to_ibitmap(const GrayImage &image)
{
    const auto bytes = helpers::checked_mul(image.width, image.height);
    if (!bytes || *bytes == 0 || image.width > 0xFFFF || image.height > 0xFFFF) return nullptr;
    auto *bitmap = static_cast<ibitmap *>(std::malloc(sizeof(ibitmap) + *bytes));
    if (!bitmap) return nullptr;
    const auto width = static_cast<std::uint16_t>(image.width), height = static_cast<std::uint16_t>(image.height);
    *bitmap = ibitmap{width, height, 8, width};
    std::memcpy(ibitmap_pixels(bitmap), image.pixels.data(), *bytes);
    return bitmap;
}

} // namespace inkview::services
