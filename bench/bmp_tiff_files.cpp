// Writes the benchmark pictures. The content is a smooth, photo-like field of
// colour (overlapping waves and gradients) with a little pixel noise, so that
// compressors and row decoders see something like a photograph. Palette forms
// take the field's brightness quantised (with noise as dither); the RLE forms
// take it without noise, so that runs of a few to a few dozen pixels appear,
// as in posterised artwork.
#include "bmp_tiff_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>

#include <tiffio.h>

#include "bmp_writer.h"
#include "tiff_writer.h"

namespace bench_files {

namespace {

namespace fs = std::filesystem;

// The three arrays describe the same pixels: pixel (x, y) is at y * width + x in `level` and
// `noisy`, and at three times that in `rgb`. The BMP code below has to flip the rows itself,
// because BMP stores the bottom row first.
struct Field {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;   // 3 bytes a pixel, top row first
    std::vector<std::uint8_t> level; // smooth brightness 0..255, no noise
    std::vector<std::uint8_t> noisy; // brightness with noise
};

// Clamps first, because converting an out-of-range double to a byte is undefined in C++. In
// between, the fraction is cut off, not rounded: 254.9 gives 254.
std::uint8_t clamp_byte(double value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

Field make_field(std::uint32_t width, std::uint32_t height)
{
    Field field;
    field.width = width, field.height = height;
    const std::size_t count = std::size_t{width} * height;
    field.rgb.resize(count * 3);
    field.level.resize(count);
    field.noisy.resize(count);
    // The fixed seed makes a given size produce the same noise on every run. It must not be zero,
    // since the xorshift step below would then yield zero for ever.
    std::uint32_t random = 2463534242u;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            random ^= random << 13, random ^= random >> 17, random ^= random << 5;
            // One draw from -8 to 8 serves the whole pixel, so the three colours shift together
            // and the noise is gray, not coloured.
            const double noise = static_cast<double>(random % 17) - 8.0;
            const double wave = 55 * std::sin(x * 0.0023 + y * 0.0017) + 35 * std::sin(x * 0.011) * std::cos(y * 0.007);
            // The waves add at most 90 either way and the gradient less than 30, so `base` stays
            // between 30 and 240. Only the tinted and noisy values can need the clamp, for example
            // a red of up to 288.
            const double base = 120 + wave + 30.0 * y / height;
            const std::size_t index = std::size_t{y} * width + x;
            field.rgb[3 * index] = clamp_byte(base + 40 * std::sin(y * 0.003) + noise);
            field.rgb[3 * index + 1] = clamp_byte(base + noise);
            field.rgb[3 * index + 2] = clamp_byte(base - 35 * std::cos(x * 0.002) + noise);
            field.level[index] = clamp_byte(base);
            field.noisy[index] = clamp_byte(base + noise * 2);
        }
    }
    return field;
}

// A warm-tinted ramp of `colours` entries.
std::vector<bmp_writer::Bgr> ramp(std::uint32_t colours)
{
    std::vector<bmp_writer::Bgr> palette;
    for (std::uint32_t entry = 0; entry < colours; ++entry) {
        // Spreads the entries evenly from 0 to 255, both ends included: with 16 colours entry 15
        // gives 255, stored as blue 191, green 229 and red 255. The test for one colour avoids a
        // division by zero.
        const double level = colours > 1 ? 255.0 * entry / (colours - 1) : 0;
        palette.push_back({clamp_byte(level * 0.75), clamp_byte(level * 0.9), clamp_byte(level)});
    }
    return palette;
}

// Keeps the highest `bits` bits, so `bits` must be 1 to 8. Level 200 becomes 12 with 4 bits, 1
// with 1 bit, and stays 200 with 8.
std::uint8_t index_of(std::uint8_t level, int bits) { return static_cast<std::uint8_t>(level >> (8 - bits)); }

// Stored rows (bottom row first) of the field: colours for 24 and 32 bits,
// the noisy brightness as an index otherwise.
std::vector<std::vector<std::uint32_t>> stored_rows(const Field &field, int bits)
{
    const std::uint32_t width = field.width, height = field.height;
    std::vector<std::vector<std::uint32_t>> rows(height, std::vector<std::uint32_t>(width));
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        // Stored row 0 is the picture's last row: with 3000 rows it reads row 2999.
        const std::size_t first = std::size_t{height - 1 - stored} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t *rgb = &field.rgb[3 * (first + x)];
            const std::uint32_t colour = std::uint32_t{rgb[0]} << 16 | std::uint32_t{rgb[1]} << 8 | rgb[2];
            // Colours are packed as 0xRRGGBB, and the 32-bit form has its fourth byte set to 255.
            // Narrower forms hold a palette index instead, which must match the ramp of 2, 16 or
            // 256 entries that write_bmp sets.
            rows[stored][x] = bits == 32   ? 0xFF000000u | colour
                              : bits == 24 ? colour
                                           : index_of(field.noisy[first + x], bits);
        }
    }
    return rows;
}

// The smooth brightness as indices in stored order, for run-length data.
std::vector<std::uint8_t> stored_levels(const Field &field, int bits)
{
    const std::uint32_t width = field.width, height = field.height;
    // One flat array without row marks; the encoders get the width as well, to find where rows
    // end.
    std::vector<std::uint8_t> indices(std::size_t{width} * height);
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::size_t first = std::size_t{height - 1 - stored} * width;
        for (std::uint32_t x = 0; x < width; ++x)
            indices[std::size_t{stored} * width + x] = index_of(field.level[first + x], bits);
    }
    return indices;
}

bool write_bytes(const fs::path &path, const std::vector<std::uint8_t> &bytes)
{
    // prepare takes a file that exists as finished, so the bytes go under another name first. A
    // write cut short then leaves only a .partial file, and the picture is written again on the
    // next run.
    const fs::path partial = path.string() + ".partial";
    try {
        bmp_writer::write_file(partial, bytes);
    } catch (const std::exception &) {
        return false; // the caller says which file could not be written
    }
    std::error_code error;
    // With an error code the rename reports failure through the return value and does not throw.
    fs::rename(partial, path, error);
    return !error;
}

bool write_bmp(const fs::path &path, const Field &field, Format format)
{
    const std::uint32_t width = field.width, height = field.height;
    bmp_writer::BmpFile file;
    file.width = static_cast<std::int32_t>(width);
    file.height = static_cast<std::int32_t>(height); // positive: bottom row first
    // Sets the palette and its count together, so that the two cannot disagree.
    const auto palette = [&](std::uint32_t colours) {
        file.palette = ramp(colours);
        file.colours_used = colours;
    };
    // Sets depth, compression and palette, which must agree with the pixel data chosen below.
    // Formats that are not BMP return false before anything is written.
    switch (format) {
    case Format::bmp24: file.bits = 24; break;
    case Format::bmp32: file.bits = 32; break;
    case Format::bmp8: file.bits = 8, palette(256); break;
    case Format::bmp4: file.bits = 4, palette(16); break;
    case Format::bmp1: file.bits = 1, palette(2); break;
    case Format::rle8: file.bits = 8, file.compression = 1, palette(256); break;
    case Format::rle4: file.bits = 4, file.compression = 2, palette(16); break;
    default: return false;
    }
    if (format == Format::rle8)
        file.pixel_data = bmp_writer::encode_rle8(stored_levels(field, 8), width);
    else if (format == Format::rle4)
        file.pixel_data = bmp_writer::encode_rle4(stored_levels(field, 4), width);
    else
        file.pixel_data = bmp_writer::pack_rows(file.bits, width, stored_rows(field, file.bits));
    return write_bytes(path, bmp_writer::build(file));
}

// RGB, 8 bits a sample, strips of 16 rows: what most writers produce.
bool write_tiff(const fs::path &path, const Field &field, std::uint16_t compression)
{
    tiff_fixture::Picture picture;
    picture.width = field.width;
    picture.height = field.height;
    picture.compression = compression;
    // The last strip may be shorter: 3000 rows make 187 full strips and one of 8 rows.
    picture.rows_per_strip = 16;
    // `rgb` is already top row first in red, green, blue order, so it needs no rearranging.
    picture.samples = field.rgb;
    const fs::path partial = path.string() + ".partial";
    if (!tiff_fixture::write(partial, picture)) return false;
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

} // namespace

// Existing files are recognised by name alone. After a change to the content or the size, the old
// pictures must be deleted or another folder used.
std::vector<File> prepare(const fs::path &folder, std::uint32_t picture_width, std::uint32_t picture_height)
{
    fs::create_directories(folder);
    std::vector<File> files = {
        {"bmp 24-bit", Format::bmp24, folder / "photo-24.bmp"},
        {"bmp 32-bit", Format::bmp32, folder / "photo-32.bmp"},
        {"bmp 8-bit", Format::bmp8, folder / "photo-8.bmp"},
        {"bmp 4-bit", Format::bmp4, folder / "photo-4.bmp"},
        {"bmp 1-bit", Format::bmp1, folder / "photo-1.bmp"},
        {"bmp rle8", Format::rle8, folder / "photo-rle8.bmp"},
        {"bmp rle4", Format::rle4, folder / "photo-rle4.bmp"},
        {"tiff lzw rgb", Format::tiff_lzw, folder / "photo-lzw.tif"},
        {"tiff raw rgb", Format::tiff_raw, folder / "photo-raw.tif"},
    };
    // Made at the first missing file and shared by the rest, so a complete folder costs no field.
    // At 4000 x 3000 it takes 60 MB.
    std::unique_ptr<Field> field;
    for (File &file : files) {
        // The size comes from the arguments, also for files that already exist; the floor decoder
        // relies on it instead of reading the header.
        file.width = picture_width, file.height = picture_height;
        if (fs::exists(file.path)) continue;
        if (!field) field = std::make_unique<Field>(make_field(picture_width, picture_height));
        std::fprintf(stderr, "writing %s\n", file.path.c_str());
        const bool written = file.format == Format::tiff_lzw   ? write_tiff(file.path, *field, COMPRESSION_LZW)
                             : file.format == Format::tiff_raw ? write_tiff(file.path, *field, COMPRESSION_NONE)
                                                               : write_bmp(file.path, *field, file.format);
        // A failure is only reported: the entry stays in the list, and the remaining files are
        // still tried.
        if (!written) std::fprintf(stderr, "could not write %s\n", file.path.c_str());
    }
    return files;
}

} // namespace bench_files
