// BMP files built in code for the decoder's tests and benchmarks: a header
// of any info header form, a colour table, bit-field masks, stored rows and
// RLE8/RLE4 data, each field written where the format puts it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace bmp_writer {

struct Bgr {
    std::uint8_t blue = 0;
    std::uint8_t green = 0;
    std::uint8_t red = 0;
};

struct BmpFile {
    std::uint32_t info_size = 40; // 12 and 16/64 are the OS/2 forms, every other size the Windows form
    std::int32_t width = 0;       // written as 16 bits for the 12-byte form
    std::int32_t height = 0;
    std::int16_t bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;
    std::vector<Bgr> palette;                 // 3-byte entries for the OS/2 forms, 4-byte otherwise
    std::vector<std::uint32_t> masks;         // at file offset 54: inside a long header, after a 40-byte one
    std::vector<std::uint8_t> pixel_data;     // stored rows or run-length data
    std::optional<std::uint32_t> data_offset; // default: right after the colour table
};

// The bytes of the file.
std::vector<std::uint8_t> build(const BmpFile &file);

// Stored rows, each filled out to a multiple of 4 bytes. Values are colour
// indices for 1, 4 and 8 bits, little-endian words for 16 and 32 bits, and
// 0xRRGGBB for 24 bits (written blue, green, red).
std::vector<std::uint8_t> pack_rows(int bits, std::uint32_t width,
                                    const std::vector<std::vector<std::uint32_t>> &stored_rows);

// Run-length data for indices in stored order (width × rows of them):
// encoded runs for repeats, absolute runs with their pad byte otherwise, an
// end of line after each row and an end of bitmap at the end.
std::vector<std::uint8_t> encode_rle8(std::span<const std::uint8_t> indices, std::uint32_t width);
std::vector<std::uint8_t> encode_rle4(std::span<const std::uint8_t> indices, std::uint32_t width);

// A gray palette of count entries, entry k being (k·step, k·step, k·step),
// so that the gray of index k is k·step.
std::vector<Bgr> gray_palette(unsigned count, unsigned step);

void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes);

} // namespace bmp_writer
