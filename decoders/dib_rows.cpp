// Uncompressed BMP rows to gray bitmap rows: colour indices of 1, 4 or 8
// bits, BGR bytes of 24 or 32 bits, and 16- or 32-bit values whose colour
// channels bit-field masks describe.
//
// A file's rows are mapped where the system can (a regular file that fits
// in the address space) and converted where they lie, as bytes in memory
// are. Otherwise, in bitmap order, a stretch of bitmap rows is a stretch of
// stored rows that lie next to each other in the file (in reverse order for
// a bottom-up picture), so the rows are read a stretch at a time, up to
// 1 MiB in one read.
#include "dib_rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

#include "decoder_support.h"
#include "gray_rows.h"

namespace gray::dib {
namespace {

using gray::read_le16;
using gray::read_le32;

// One colour channel of a masked pixel: the masked bits moved down to at
// most 8 bits, then widened to 8 bits by repeating them from the top (5-bit
// 10110 becomes 10110101) and weighted for the gray sum.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    std::array<std::uint32_t, 256> weighted{};

    std::uint32_t of(std::uint32_t pixel) const { return weighted[(pixel & mask) >> shift]; }
};

std::uint32_t widen(std::uint32_t value, unsigned width)
{
    if (width == 0) return 0;
    std::uint32_t wide = 0;
    for (int position = 8 - static_cast<int>(width);; position -= static_cast<int>(width)) {
        wide |= position >= 0 ? value << position : value >> -position;
        if (position <= 0) break;
    }
    return wide & 0xFF;
}

Channel make_channel(std::uint32_t mask, std::uint32_t weight)
{
    Channel channel;
    channel.mask = mask;
    if (mask == 0) return channel;
    const unsigned low = static_cast<unsigned>(std::countr_zero(mask));
    const unsigned width = static_cast<unsigned>(std::bit_width(mask >> low));
    const unsigned kept = std::min(width, 8u);
    channel.shift = low + (width - kept);
    for (std::uint32_t value = 0; value < (1u << kept); ++value) channel.weighted[value] = weight * widen(value, kept);
    return channel;
}

struct Masks {
    Channel red, green, blue;

    std::uint8_t gray(std::uint32_t pixel) const
    {
        return static_cast<std::uint8_t>((red.of(pixel) + green.of(pixel) + blue.of(pixel) + 512) >> 10);
    }
};

void set_masks(Masks &masks, std::uint32_t red, std::uint32_t green, std::uint32_t blue)
{
    masks.red = make_channel(red, gray::red_weight);
    masks.green = make_channel(green, gray::green_weight);
    masks.blue = make_channel(blue, gray::blue_weight);
}

// ---- Row conversion -------------------------------------------------------

using OctetTable = std::array<std::array<std::uint8_t, 8>, 256>;

enum class RowKind { bgr24, bgrx32, indexed8, indexed4, indexed1, masked16, masked32 };

struct RowFormat {
    RowKind kind = RowKind::bgr24;
    unsigned bits = 24;
    const GrayTable *grays = nullptr;
    const Masks *masks = nullptr;
    const OctetTable *octets = nullptr;
    const std::uint16_t *pairs = nullptr; // indexed8, for a large picture
};

// One input byte of packed indices gives 8 / bits pixels, leftmost in the
// high bits: their gray bytes are looked up once per byte value and copied
// together.
void make_octets(const GrayTable &grays, unsigned bits, OctetTable &octets)
{
    const unsigned per_byte = 8 / bits;
    const unsigned mask = (1u << bits) - 1;
    for (unsigned byte = 0; byte < 256; ++byte)
        for (unsigned i = 0; i < per_byte; ++i) octets[byte][i] = grays[(byte >> (8 - bits * (i + 1))) & mask];
}

void convert_indexed4(const std::uint8_t *row, std::uint32_t count, std::uint8_t *out, const OctetTable &octets)
{
    const std::uint32_t whole = count / 2;
    for (std::uint32_t k = 0; k < whole; ++k) std::memcpy(out + 2 * k, octets[row[k]].data(), 2);
    if (count % 2 != 0) out[count - 1] = octets[row[whole]][0];
}

void convert_indexed1(const std::uint8_t *row, std::uint32_t count, std::uint8_t *out, const OctetTable &octets)
{
    const std::uint32_t whole = count / 8;
    for (std::uint32_t k = 0; k < whole; ++k) std::memcpy(out + 8 * k, octets[row[k]].data(), 8);
    for (std::uint32_t c = whole * 8; c < count; ++c) out[c] = octets[row[whole]][c % 8];
}

void convert_masked16(const std::uint8_t *row, std::uint32_t count, std::uint8_t *out, const Masks &masks)
{
    for (std::uint32_t c = 0; c < count; ++c) out[c] = masks.gray(read_le16(row + 2 * c));
}

void convert_masked32(const std::uint8_t *row, std::uint32_t count, std::uint8_t *out, const Masks &masks)
{
    for (std::uint32_t c = 0; c < count; ++c) out[c] = masks.gray(read_le32(row + 4 * c));
}

// Converts the pixels whose bytes were read (filled bytes of the row) and
// leaves the rest of the row white.
void convert_row(const rows::Kernels &kernels, const RowFormat &format, const std::uint8_t *row, std::uint32_t filled,
                 std::uint8_t *out, std::uint32_t width)
{
    const std::uint64_t available = static_cast<std::uint64_t>(filled) * 8 / format.bits;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, available));
    switch (format.kind) {
    case RowKind::bgr24: kernels.bgr24(row, count, out); break;
    case RowKind::bgrx32: kernels.bgrx32(row, count, out); break;
    case RowKind::indexed8:
        if (format.pairs)
            rows::indexed8_pairs(row, count, out, format.pairs);
        else
            kernels.indexed8(row, count, out, format.grays->data());
        break;
    case RowKind::indexed4: convert_indexed4(row, count, out, *format.octets); break;
    case RowKind::indexed1: convert_indexed1(row, count, out, *format.octets); break;
    case RowKind::masked16: convert_masked16(row, count, out, *format.masks); break;
    case RowKind::masked32: convert_masked32(row, count, out, *format.masks); break;
    }
    std::memset(out + count, unreached_gray, width - count);
}

// ---- Reading the rows -------------------------------------------------------

// The bytes of `count` stored rows from stored row `first` on: where they
// lie in memory, or read into `buffer`. Short at the end of the file; false
// (after the message for bitmap row `bitmap_row`) when the system fails.
bool stretch_bytes_of(Context &c, std::uint64_t offset, std::uint32_t length, std::uint8_t *buffer,
                      std::uint32_t bitmap_row, std::span<const std::uint8_t> &bytes)
{
    if (c.source.in_memory()) {
        bytes = c.source.view(offset, length);
        return true;
    }
    if (!c.source.seek(offset)) {
        c.error("scanline %lu: Seek error", static_cast<unsigned long>(bitmap_row));
        return false;
    }
    const std::int64_t got = c.source.read(buffer, length);
    if (got < 0) {
        c.error("scanline %lu: Read error", static_cast<unsigned long>(bitmap_row));
        return false;
    }
    bytes = {buffer, static_cast<std::size_t>(got)};
    return true;
}

// Returns the number of bitmap rows written, from the top.
std::uint32_t decode_rows(Context &c, const BmpHeader &header, const RowFormat &format, std::uint8_t *pixels)
{
    const auto width = static_cast<std::uint32_t>(header.width);
    const auto bits = static_cast<std::uint32_t>(header.bits);
    if (width == 0 || (width * bits) / bits != width) {
        c.error("Wrong image parameters; can't allocate space for scanline buffer");
        return 0;
    }
    const std::uint32_t row_size = ((width * bits + 31) / 32) * 4;
    const std::uint32_t rows = header.rows();
    const std::uint32_t per_stretch = std::max<std::uint32_t>(1, std::min(rows, stretch_bytes / row_size));
    // A file whose rows can be mapped is read as bytes in memory are.
    const Source::Mapping mapping = c.source.map(header.data_offset, std::uint64_t{rows} * row_size);
    WorkBuffer buffer;
    if (!c.source.in_memory() && mapping.bytes().empty()) {
        buffer = allocate_work(per_stretch * row_size);
        if (!buffer) {
            c.error("Can't allocate space for scanline buffer");
            return 0;
        }
    }
    const rows::Kernels &kernels = rows::kernels();
    for (std::uint32_t r = 0; r < rows; r += per_stretch) {
        const std::uint32_t n = std::min(per_stretch, rows - r);
        const std::uint32_t first = header.bottom_up() ? rows - r - n : r;
        std::span<const std::uint8_t> bytes;
        const std::uint64_t offset = std::uint64_t{first} * row_size;
        if (!mapping.bytes().empty()) {
            bytes = offset < mapping.bytes().size() ? mapping.bytes().subspan(static_cast<std::size_t>(offset)) : bytes;
            bytes = bytes.first(std::min<std::size_t>(bytes.size(), std::size_t{n} * row_size));
        } else if (!stretch_bytes_of(c, header.data_offset + offset, n * row_size, buffer.get(), r, bytes)) {
            return r;
        }
        if (bytes.size() < std::size_t{n} * row_size) c.whole = false;
        for (std::uint32_t k = 0; k < n; ++k) {
            const std::uint32_t stored = header.bottom_up() ? n - 1 - k : k;
            const std::size_t start = std::size_t{stored} * row_size;
            const std::size_t filled = bytes.size() > start ? std::min<std::size_t>(bytes.size() - start, row_size) : 0;
            convert_row(kernels, format, bytes.data() + (filled ? start : 0), static_cast<std::uint32_t>(filled),
                        pixels + std::size_t{r + k} * width, width);
        }
    }
    return rows;
}

bool standard_bgr(const Masks &masks)
{
    return masks.red.mask == 0x00FF0000 && masks.green.mask == 0x0000FF00 && masks.blue.mask == 0x000000FF;
}

} // namespace

std::uint32_t decode_masked(Context &c, const BmpHeader &header, std::uint8_t *pixels)
{
    // The masks lie right after the 40-byte part of the Windows header,
    // inside it for the longer versions: red, green, blue (then alpha).
    std::array<std::uint8_t, 12> bytes{};
    c.source.read_at(14u + 40u, bytes.data(), 12);
    Masks masks;
    set_masks(masks, read_le32(&bytes[0]), read_le32(&bytes[4]), read_le32(&bytes[8]));
    RowFormat format{RowKind::masked16, 16, nullptr, &masks, nullptr};
    if (header.bits == 32)
        format = {standard_bgr(masks) ? RowKind::bgrx32 : RowKind::masked32, 32, nullptr, &masks, nullptr};
    return decode_rows(c, header, format, pixels);
}

std::uint32_t decode_uncompressed(Context &c, const BmpHeader &header, const GrayTable &grays, std::uint8_t *pixels)
{
    RowFormat format{RowKind::bgr24, 24, &grays, nullptr, nullptr};
    Masks masks;
    OctetTable octets;
    owned::TiffBuffer<std::uint16_t[]> pairs;
    switch (header.bits) {
    case 1:
        make_octets(grays, 1, octets);
        format = {RowKind::indexed1, 1, &grays, nullptr, &octets};
        break;
    case 4:
        make_octets(grays, 4, octets);
        format = {RowKind::indexed4, 4, &grays, nullptr, &octets};
        break;
    case 8:
        format.kind = RowKind::indexed8, format.bits = 8;
        // Only an aid: without its table the rows take one lookup a pixel.
        if (rows::pairs_pay(std::uint64_t{header.rows()} * static_cast<std::uint32_t>(header.width))) {
            pairs.reset(static_cast<std::uint16_t *>(_TIFFmalloc(rows::pair_entries * sizeof(std::uint16_t))));
            if (pairs) rows::make_pair_grays(grays.data(), pairs.get());
            format.pairs = pairs.get();
        }
        break;
    case 16:
        // 16-bit rows without masks are 5-5-5, the top bit unused.
        set_masks(masks, 0x7C00, 0x03E0, 0x001F);
        format = {RowKind::masked16, 16, nullptr, &masks, nullptr};
        break;
    case 32: format.kind = RowKind::bgrx32, format.bits = 32; break;
    default: break;
    }
    return decode_rows(c, header, format, pixels);
}

} // namespace gray::dib
