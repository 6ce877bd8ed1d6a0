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
#include <fstream>
#include <memory>

#include <tiffio.h>

namespace bench_files {

namespace {

namespace fs = std::filesystem;

struct Field {
    std::vector<std::uint8_t> rgb;   // 3 bytes a pixel, top row first
    std::vector<std::uint8_t> level; // smooth brightness 0..255, no noise
    std::vector<std::uint8_t> noisy; // brightness with noise
};

std::uint8_t clamp_byte(double value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

Field make_field()
{
    Field field;
    const std::size_t count = std::size_t{width} * height;
    field.rgb.resize(count * 3);
    field.level.resize(count);
    field.noisy.resize(count);
    std::uint32_t random = 2463534242u;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            random ^= random << 13, random ^= random >> 17, random ^= random << 5;
            const double noise = static_cast<double>(random % 17) - 8.0;
            const double wave = 55 * std::sin(x * 0.0023 + y * 0.0017) + 35 * std::sin(x * 0.011) * std::cos(y * 0.007);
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

void put16(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put32(std::vector<std::uint8_t> &out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// File header and 40-byte info header, then the colour table (BGR0) of a
// warm-tinted ramp of `colours` entries.
std::vector<std::uint8_t> bmp_headers(int bits, std::uint32_t compression, std::uint32_t colours)
{
    std::vector<std::uint8_t> out = {'B', 'M'};
    put32(out, 0); // file size: not needed by readers of these files
    put32(out, 0);
    put32(out, 14 + 40 + colours * 4);
    put32(out, 40);
    put32(out, width);
    put32(out, height); // positive: bottom row first
    put16(out, 1);
    put16(out, static_cast<std::uint32_t>(bits));
    put32(out, compression);
    put32(out, 0);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, colours);
    put32(out, 0);
    for (std::uint32_t entry = 0; entry < colours; ++entry) {
        const double level = colours > 1 ? 255.0 * entry / (colours - 1) : 0;
        out.push_back(clamp_byte(level * 0.75));
        out.push_back(clamp_byte(level * 0.9));
        out.push_back(clamp_byte(level));
        out.push_back(0);
    }
    return out;
}

std::uint8_t index_of(std::uint8_t level, int bits) { return static_cast<std::uint8_t>(level >> (8 - bits)); }

void append_uncompressed_rows(std::vector<std::uint8_t> &out, const Field &field, int bits)
{
    const std::size_t row_size = (std::size_t{width} * bits + 31) / 32 * 4;
    std::vector<std::uint8_t> row(row_size);
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::size_t first = std::size_t{height - 1 - stored} * width;
        std::fill(row.begin(), row.end(), 0);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t *rgb = &field.rgb[3 * (first + x)];
            if (bits >= 24) {
                const std::size_t at = x * (bits / 8);
                row[at] = rgb[2], row[at + 1] = rgb[1], row[at + 2] = rgb[0];
                if (bits == 32) row[at + 3] = 0xFF;
            } else {
                const std::uint8_t index = index_of(field.noisy[first + x], bits);
                const std::size_t bit = std::size_t{x} * bits;
                row[bit / 8] |= static_cast<std::uint8_t>(index << (8 - bits - bit % 8));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
}

// One row of RLE data, without its end code: encoded runs for three or more equal indices, absolute
// runs (padded to an even byte count) for the mixed stretches between them.
void append_rle_row(std::vector<std::uint8_t> &out, const std::uint8_t *indices, bool four_bits)
{
    auto run_at = [&](std::uint32_t x) {
        std::uint32_t length = 1;
        while (x + length < width && length < 255 && indices[x + length] == indices[x]) ++length;
        return length;
    };
    std::uint32_t x = 0;
    while (x < width) {
        const std::uint32_t run = run_at(x);
        if (run >= 3 || width - x < 3) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(static_cast<std::uint8_t>(four_bits ? indices[x] * 17 : indices[x]));
            x += run;
            continue;
        }
        // At least three pixels (fewer would read as an escape code), until
        // the next run of three or more or 255 pixels.
        std::uint32_t end = x;
        while (end < width && end - x < 255) {
            if (end - x >= 3 && run_at(end) >= 3) break;
            ++end;
        }
        const std::uint32_t count = end - x;
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(count));
        std::size_t bytes = 0;
        for (std::uint32_t k = 0; k < count; k += four_bits ? 2 : 1, ++bytes) {
            if (!four_bits) {
                out.push_back(indices[x + k]);
                continue;
            }
            const std::uint8_t second = k + 1 < count ? indices[x + k + 1] : 0;
            out.push_back(static_cast<std::uint8_t>(indices[x + k] << 4 | second));
        }
        if (bytes % 2) out.push_back(0);
        x = end;
    }
}

void append_rle_rows(std::vector<std::uint8_t> &out, const Field &field, bool four_bits)
{
    std::vector<std::uint8_t> indices(width);
    for (std::uint32_t stored = 0; stored < height; ++stored) {
        const std::size_t first = std::size_t{height - 1 - stored} * width;
        for (std::uint32_t x = 0; x < width; ++x) indices[x] = index_of(field.level[first + x], four_bits ? 4 : 8);
        append_rle_row(out, indices.data(), four_bits);
        // End of line between rows; the last row ends with the end of bitmap
        // (some readers take an end of line there as a step past the picture).
        out.push_back(0);
        out.push_back(stored + 1 < height ? 0 : 1);
    }
}

bool write_bytes(const fs::path &path, const std::vector<std::uint8_t> &bytes)
{
    const fs::path partial = path.string() + ".partial";
    std::ofstream(partial, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

bool write_bmp(const fs::path &path, const Field &field, Format format)
{
    std::vector<std::uint8_t> out;
    switch (format) {
    case Format::bmp24: out = bmp_headers(24, 0, 0), append_uncompressed_rows(out, field, 24); break;
    case Format::bmp32: out = bmp_headers(32, 0, 0), append_uncompressed_rows(out, field, 32); break;
    case Format::bmp8: out = bmp_headers(8, 0, 256), append_uncompressed_rows(out, field, 8); break;
    case Format::bmp4: out = bmp_headers(4, 0, 16), append_uncompressed_rows(out, field, 4); break;
    case Format::bmp1: out = bmp_headers(1, 0, 2), append_uncompressed_rows(out, field, 1); break;
    case Format::rle8: out = bmp_headers(8, 1, 256), append_rle_rows(out, field, false); break;
    case Format::rle4: out = bmp_headers(4, 2, 16), append_rle_rows(out, field, true); break;
    default: return false;
    }
    return write_bytes(path, out);
}

struct TiffCloser {
    void operator()(TIFF *tiff) const noexcept { TIFFClose(tiff); }
};

// RGB, 8 bits a sample, strips of 16 rows: what most writers produce.
bool write_tiff(const fs::path &path, const Field &field, std::uint16_t compression)
{
    const fs::path partial = path.string() + ".partial";
    {
        const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(partial.c_str(), "w"));
        if (!tiff) return false;
        TIFFSetField(tiff.get(), TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff.get(), TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff.get(), TIFFTAG_COMPRESSION, compression);
        TIFFSetField(tiff.get(), TIFFTAG_ROWSPERSTRIP, 16);
        std::vector<std::uint8_t> row(std::size_t{width} * 3);
        for (std::uint32_t y = 0; y < height; ++y) {
            std::copy_n(field.rgb.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 3), row.size(),
                        row.begin());
            if (TIFFWriteScanline(tiff.get(), row.data(), y, 0) != 1) return false;
        }
    }
    std::error_code error;
    fs::rename(partial, path, error);
    return !error;
}

} // namespace

std::vector<File> prepare(const fs::path &folder)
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
    std::unique_ptr<Field> field;
    for (const File &file : files) {
        if (fs::exists(file.path)) continue;
        if (!field) field = std::make_unique<Field>(make_field());
        std::fprintf(stderr, "writing %s\n", file.path.c_str());
        const bool written = file.format == Format::tiff_lzw ? write_tiff(file.path, *field, COMPRESSION_LZW)
                             : file.format == Format::tiff_raw ? write_tiff(file.path, *field, COMPRESSION_NONE)
                                                               : write_bmp(file.path, *field, file.format);
        if (!written) std::fprintf(stderr, "could not write %s\n", file.path.c_str());
    }
    return files;
}

} // namespace bench_files
