// Writes test TIFF files through libtiff's own writer, strip by strip or tile
// by tile, from the samples a Picture lists in file order.
#include "tiff_writer.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <tiffio.h>

#include "helpers/owners_tiff.h"

namespace tiff_fixture {

namespace {

// The order matters to libtiff: the predictor tag is known only once a codec that supports it has
// been chosen, extra samples are checked against the samples per pixel, and the colour map's
// length comes from the bits per sample.
void set_tags(TIFF *tiff, const Picture &picture)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, picture.samples_per_pixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, picture.bits_per_sample);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, picture.photometric);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, picture.compression);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, picture.planar);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, picture.orientation);
    if (picture.predictor != 1) TIFFSetField(tiff, TIFFTAG_PREDICTOR, picture.predictor);
    if (picture.extra_samples != 0) {
        const std::uint16_t kind = picture.extra_samples;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (!picture.colormap.empty()) {
        // libtiff reads 2^bits entries from each of the three pointers, so 8-bit samples need 768
        // values, with the thirds starting at 0, 256 and 512.
        const std::size_t third = picture.colormap.size() / 3;
        std::vector<std::uint16_t> map = picture.colormap;
        TIFFSetField(tiff, TIFFTAG_COLORMAP, map.data(), map.data() + third, map.data() + 2 * third);
    }
    if (picture.tile_size != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, picture.tile_size);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, picture.tile_size);
    } else {
        // With rows_per_strip 0 the whole height becomes one strip; the floor of 1 keeps an empty
        // picture from asking for zero rows. A height of 100 with 32 rows gives strips of 32, 32,
        // 32 and 4.
        const std::uint32_t rows = picture.rows_per_strip ? picture.rows_per_strip : std::max(picture.height, 1u);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows);
    }
}

// Interleaved samples count as a single plane, so the writers' plane loop runs once for them.
std::size_t plane_count(const Picture &picture)
{
    return picture.planar == PLANARCONFIG_SEPARATE ? picture.samples_per_pixel : 1;
}

// Rounds up to whole bytes: 10 one-bit pixels take (10 + 7) / 8 = 2 bytes. Five 8-bit RGB pixels
// take 15 bytes interleaved, but 5 per row in separate planes.
std::size_t row_bytes(const Picture &picture)
{
    const std::size_t per_pixel = picture.planar == PLANARCONFIG_SEPARATE ? 1 : picture.samples_per_pixel;
    return (std::size_t{picture.width} * per_pixel * picture.bits_per_sample + 7) / 8;
}

bool write_strips(TIFF *tiff, const Picture &picture)
{
    const std::size_t row = row_bytes(picture);
    std::vector<std::uint8_t> line(row);
    for (std::size_t plane = 0; plane < plane_count(picture); ++plane) {
        for (std::uint32_t y = 0; y < picture.height; ++y) {
            // Planes follow one another in samples, each height rows long: for a 4 x 2 picture in
            // separate 8-bit planes, row 1 of plane 1 starts at (1 * 2 + 1) * 4 = 12.
            const std::size_t offset = (plane * picture.height + y) * row;
            // Clears the previous row first, so that samples may be shorter than the picture: a
            // partly present row gets a zero tail and a missing one is all zero.
            std::fill(line.begin(), line.end(), 0);
            if (offset < picture.samples.size())
                std::memcpy(line.data(), picture.samples.data() + offset,
                            std::min(row, picture.samples.size() - offset));
            if (TIFFWriteScanline(tiff, line.data(), y, static_cast<std::uint16_t>(plane)) != 1) return false;
        }
    }
    return true;
}

// Copies one tile out of the rows; bytes beyond the picture stay zero.
bool write_tiles(TIFF *tiff, const Picture &picture)
{
    const std::size_t row = row_bytes(picture);
    const std::size_t bytes_per_pixel = row / std::max(picture.width, 1u);
    const std::uint32_t size = picture.tile_size;
    std::vector<std::uint8_t> tile(std::size_t{size} * size * bytes_per_pixel);
    for (std::size_t plane = 0; plane < plane_count(picture); ++plane) {
        for (std::uint32_t top = 0; top < picture.height; top += size) {
            for (std::uint32_t left = 0; left < picture.width; left += size) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t y = 0; y < size && top + y < picture.height; ++y) {
                    const std::size_t columns = std::min(size, picture.width - left);
                    const std::size_t from = (plane * picture.height + top + y) * row + left * bytes_per_pixel;
                    if (from + columns * bytes_per_pixel <= picture.samples.size())
                        std::memcpy(tile.data() + std::size_t{y} * size * bytes_per_pixel,
                                    picture.samples.data() + from, columns * bytes_per_pixel);
                }
                if (TIFFWriteTile(tiff, tile.data(), left, top, 0, static_cast<std::uint16_t>(plane)) < 0) return false;
            }
        }
    }
    return true;
}

// Low byte first, matching the "II" mark: 0x0102 becomes 02 01. Bits above the sixteenth are
// dropped.
void put16(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t> &bytes, std::uint32_t value)
{
    put16(bytes, value & 0xFFFF);
    put16(bytes, value >> 16);
}

// One directory entry: tag, type (3 SHORT, 4 LONG), count 1, value.
void put_entry(std::vector<std::uint8_t> &bytes, std::uint16_t tag, std::uint16_t type, std::uint32_t value)
{
    put16(bytes, tag);
    put16(bytes, type);
    put32(bytes, 1);
    // A SHORT occupies the first two of the four value bytes. The padding keeps the entry at 12
    // bytes, which data_offset counts on.
    if (type == 3) {
        put16(bytes, value);
        put16(bytes, 0);
    } else {
        put32(bytes, value);
    }
}

} // namespace

namespace {

// Filled by position in the two builders below, so reordering the members would silently swap
// values there.
struct BareFields {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t bits;
    std::uint32_t compression;
    std::uint32_t photometric;
};

// "II", 42, first directory at offset 8; the strip follows the directory
// (2 + 8 * 12 + 4 bytes), at offset 110.
std::vector<std::uint8_t> bare_tiff(const BareFields &fields, const std::vector<std::uint8_t> &strip)
{
    std::vector<std::uint8_t> bytes = {'I', 'I', 42, 0};
    put32(bytes, 8);
    constexpr std::uint32_t data_offset = 8 + 2 + 8 * 12 + 4;
    put16(bytes, 8);
    put_entry(bytes, 256, 4, fields.width);                             // ImageWidth
    put_entry(bytes, 257, 4, fields.height);                            // ImageLength
    put_entry(bytes, 258, 3, fields.bits);                              // BitsPerSample
    put_entry(bytes, 259, 3, fields.compression);                       // Compression
    put_entry(bytes, 262, 3, fields.photometric);                       // Photometric
    put_entry(bytes, 273, 4, data_offset);                              // StripOffsets
    put_entry(bytes, 278, 4, fields.height);                            // RowsPerStrip
    put_entry(bytes, 279, 4, static_cast<std::uint32_t>(strip.size())); // StripByteCounts
    put32(bytes, 0);                                                    // no further directory
    bytes.insert(bytes.end(), strip.begin(), strip.end());
    return bytes;
}

} // namespace

std::vector<std::uint8_t> bare_gray_tiff(std::uint32_t width, std::uint32_t height, std::uint32_t stored_bytes)
{
    std::vector<std::uint8_t> strip(stored_bytes);
    // The cast wraps at 256, so the ramp 0, 16, ... 240 repeats every 16 bytes.
    for (std::uint32_t index = 0; index < stored_bytes; ++index) strip[index] = static_cast<std::uint8_t>(index * 16);
    return bare_tiff({width, height, 8, COMPRESSION_NONE, PHOTOMETRIC_MINISBLACK}, strip);
}

std::vector<std::uint8_t> white_fax4_tiff(std::uint32_t width, std::uint32_t height)
{
    // One bit per row whatever the width, rounded up: 20 rows take 3 bytes, with 4 bits left over.
    const std::vector<std::uint8_t> strip((height + 7) / 8, 0xFF);
    return bare_tiff({width, height, 1, COMPRESSION_CCITTFAX4, PHOTOMETRIC_MINISWHITE}, strip);
}

bool write(const std::filesystem::path &path, const Picture &picture)
{
    const owned::Tiff tiff(TIFFOpen(path.c_str(), "w"));
    if (!tiff) return false;
    set_tags(tiff.get(), picture);
    const bool written = picture.tile_size != 0 ? write_tiles(tiff.get(), picture) : write_strips(tiff.get(), picture);
    return written && TIFFWriteDirectory(tiff.get()) == 1;
}

// Takes each pixel's bytes from the lowest up: 0x80332211 gives 11 22 33, then 80 with alpha. The
// number of pixels is not checked against width x height; the writers fill what is lacking with
// zeros.
Picture rgb_picture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t> &pixels,
                    bool with_alpha)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.samples_per_pixel = with_alpha ? 4 : 3;
    picture.extra_samples = with_alpha ? EXTRASAMPLE_UNASSALPHA : 0;
    for (const std::uint32_t value : pixels) {
        for (int sample = 0; sample < picture.samples_per_pixel; ++sample)
            picture.samples.push_back(static_cast<std::uint8_t>(value >> (8 * sample)));
    }
    return picture;
}

} // namespace tiff_fixture
