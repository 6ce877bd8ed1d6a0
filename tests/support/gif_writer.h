// Builds GIF files in code for the decoder's tests, fuzz seeds and
// benchmarks: the container pieces byte by byte, an LZW encoder whose code
// widths follow the decoder's, and a code packer for hand-made code streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace gif {

using Bytes = std::vector<std::uint8_t>;

// Packs codes of given widths into bytes, least significant bit first.
class CodePacker {
public:
    void put(int code, int width);
    Bytes finish() const;
    std::size_t bit_count() const { return bytes_.size() * 8 + static_cast<std::size_t>(bits_); }

private:
    Bytes bytes_;
    std::uint32_t accumulator_ = 0;
    int bits_ = 0;
};

struct EncodeOptions {
    // Emit a clear code and start a new table when the table is full; when
    // false the table stays full and encoding goes on with it.
    bool clear_when_full = true;
    bool leading_clear = true;
    bool end_code = true;
};

// LZW data of `indexes` (each below 2^min_code_size), without sub-blocks.
Bytes lzw_encode(std::span<const std::uint8_t> indexes, int min_code_size, EncodeOptions options = {});

// The code widths a decoder reads with: tracks the table as codes arrive.
class CodeWidths {
public:
    explicit CodeWidths(int min_code_size);
    int width() const { return width_; }
    int avail() const { return avail_; }
    // Called after each code is written: clear, first or later code.
    void clear();
    void code();

private:
    int min_code_size_;
    int width_;
    int mask_;
    int avail_;
    bool first_ = true;
};

// Container pieces.
Bytes header(const std::string &version = "89a");
Bytes screen(std::uint16_t width, std::uint16_t height, std::uint8_t packed);
Bytes image_descriptor(std::uint16_t width, std::uint16_t height, std::uint8_t packed);
// Data cut into sub-blocks of at most `chunk` bytes, then the terminator.
Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t chunk = 255, bool terminator = true);
// A colour map of 2^bits entries: `colors` triples, the rest black.
Bytes color_map(std::span<const std::uint8_t> colors, int bits);

// Appends `part` to `bytes`.
void append(Bytes &bytes, std::span<const std::uint8_t> part);

struct Image {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> indexes;      // in file order (interlaced files: pass order)
    std::vector<std::uint8_t> local_colors; // triples; empty: none
    int local_bits = 0;
    bool interlaced = false;
    int min_code_size = 8;
};

// A whole file: global map (when `global_colors` is not empty), images,
// trailer.
Bytes file(std::uint16_t screen_width, std::uint16_t screen_height, std::span<const std::uint8_t> global_colors,
           int global_bits, const std::vector<Image> &images, const std::string &version = "89a");

// Rows of a top-down picture reordered as an interlaced file stores them.
std::vector<std::uint8_t> interlace_rows(std::span<const std::uint8_t> pixels, int width, int height);

void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes);

} // namespace gif
