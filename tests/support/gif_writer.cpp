// GIF fixtures written in code. The encoder keeps a mirror of the decoder's
// table size so that every code goes out at the width the decoder reads it.
#include "gif_writer.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <stdexcept>

namespace gif {

// Fewer than 8 bits wait between calls. The code must fit its width, or its upper bits mix with
// the next code. With 3-bit codes, 4 0 1 0 5 become the bytes 44 50.
void CodePacker::put(int code, int width)
{
    accumulator_ |= static_cast<std::uint32_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
        bytes_.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
        accumulator_ >>= 8;
        bits_ -= 8;
    }
}

// Works on a copy and fills the last byte with zero bits, so packing can go on afterwards.
Bytes CodePacker::finish() const
{
    Bytes out = bytes_;
    if (bits_ > 0) out.push_back(static_cast<std::uint8_t>(accumulator_ & 0xFF));
    return out;
}

CodeWidths::CodeWidths(int min_code_size) : min_code_size_(min_code_size) { clear(); }

// Back to the state after a clear code. For a minimum size of 2 the width is 3 and the next free
// code is 6, since 4 and 5 are clear and end.
void CodeWidths::clear()
{
    width_ = min_code_size_ + 1;
    mask_ = (1 << width_) - 1;
    avail_ = (1 << min_code_size_) + 2;
    first_ = true;
}

void CodeWidths::code()
{
    // A decoder has no previous code to extend at this point, so the first code adds no table
    // entry.
    if (first_) {
        first_ = false;
        return;
    }
    if (avail_ >= 4096) return;
    ++avail_;
    // The width grows as soon as the next free code no longer fits. From size 2, the third code
    // after a clear brings avail_ to 8, so the fourth is 4 bits wide. At 4096 the width stays at
    // 12.
    if ((avail_ & mask_) == 0 && avail_ < 4096) {
        ++width_;
        mask_ += avail_;
    }
}

Bytes lzw_encode(std::span<const std::uint8_t> indexes, int min_code_size, EncodeOptions options)
{
    const int clear_code = 1 << min_code_size;
    CodePacker packer;
    CodeWidths widths(min_code_size);
    std::map<std::pair<int, int>, int> table;
    int next = clear_code + 2;
    const auto emit = [&](int code) {
        packer.put(code, widths.width());
        if (code == clear_code)
            widths.clear();
        else
            widths.code();
    };
    if (options.leading_clear) emit(clear_code);
    int current = -1;
    for (const std::uint8_t index : indexes) {
        if (index >= clear_code) throw std::invalid_argument("index beyond the code size");
        if (current < 0) {
            current = index;
            continue;
        }
        const auto found = table.find({current, index});
        if (found != table.end()) {
            current = found->second;
            continue;
        }
        emit(current);
        if (next < 4096) {
            table[{current, index}] = next++;
        } else if (options.clear_when_full) {
            emit(clear_code);
            table.clear();
            next = clear_code + 2;
        }
        current = index;
    }
    if (current >= 0) emit(current);
    if (options.end_code) emit(clear_code + 1);
    return packer.finish();
}

Bytes header(const std::string &version)
{
    const std::string text = "GIF" + version;
    return Bytes(text.begin(), text.end());
}

static void put16(Bytes &out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

Bytes screen(std::uint16_t width, std::uint16_t height, std::uint8_t packed)
{
    Bytes out;
    put16(out, width);
    put16(out, height);
    out.push_back(packed);
    out.push_back(0); // background index
    out.push_back(0); // aspect ratio
    return out;
}

Bytes image_descriptor(std::uint16_t width, std::uint16_t height, std::uint8_t packed)
{
    Bytes out = {0x2C, 0, 0, 0, 0};
    put16(out, width);
    put16(out, height);
    out.push_back(packed);
    return out;
}

// chunk must be 1 to 255: the count is a single byte, a count of zero would read as the
// terminator, and a zero chunk would never advance. 600 bytes become blocks of 255, 255 and 90.
Bytes sub_blocks(std::span<const std::uint8_t> data, std::size_t chunk, bool terminator)
{
    Bytes out;
    for (std::size_t at = 0; at < data.size(); at += chunk) {
        const std::size_t count = std::min(chunk, data.size() - at);
        out.push_back(static_cast<std::uint8_t>(count));
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(at + count));
    }
    if (terminator) out.push_back(0);
    return out;
}

Bytes color_map(std::span<const std::uint8_t> colors, int bits)
{
    // Three bytes per entry, so 1 bit gives 6 bytes; surplus colours are cut off.
    Bytes out(3u << bits, 0);
    std::copy_n(colors.begin(), std::min(colors.size(), out.size()), out.begin());
    return out;
}

void append(Bytes &bytes, std::span<const std::uint8_t> part) { bytes.insert(bytes.end(), part.begin(), part.end()); }

Bytes file(std::uint16_t screen_width, std::uint16_t screen_height, std::span<const std::uint8_t> global_colors,
           int global_bits, const std::vector<Image> &images, const std::string &version)
{
    Bytes out = header(version);
    const bool global = !global_colors.empty();
    append(out, screen(screen_width, screen_height, static_cast<std::uint8_t>(global ? 0x80 | (global_bits - 1) : 0)));
    if (global) append(out, color_map(global_colors, global_bits));
    for (const Image &image : images) {
        std::uint8_t packed = image.interlaced ? 0x40 : 0;
        if (!image.local_colors.empty()) packed = static_cast<std::uint8_t>(packed | 0x80 | (image.local_bits - 1));
        append(out, image_descriptor(image.width, image.height, packed));
        if (!image.local_colors.empty()) append(out, color_map(image.local_colors, image.local_bits));
        out.push_back(static_cast<std::uint8_t>(image.min_code_size));
        append(out, sub_blocks(lzw_encode(image.indexes, image.min_code_size)));
    }
    out.push_back(0x3B);
    return out;
}

// Needs at least width × height pixels. Ten rows come out as 0 8, then 4, then 2 6, then 1 3 5 7
// 9.
std::vector<std::uint8_t> interlace_rows(std::span<const std::uint8_t> pixels, int width, int height)
{
    static constexpr int start[4] = {0, 4, 2, 1};
    static constexpr int step[4] = {8, 8, 4, 2};
    std::vector<std::uint8_t> out;
    out.reserve(pixels.size());
    for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < height; row += step[pass]) {
            const auto from = pixels.begin() + static_cast<std::ptrdiff_t>(row) * width;
            out.insert(out.end(), from, from + width);
        }
    return out;
}

void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace gif
