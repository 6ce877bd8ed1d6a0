/*
 * Builds a BMP in one growing byte vector: headers, masks, palette and pixel data in turn, with
 * the file size and the pixel offset filled in last, when both are known. The pixel data is made
 * beforehand, by pack_rows for plain rows or by the run-length encoders, and handed to build
 * inside the BmpFile. Fields are written as given and not checked against each other, so a
 * contradictory description still yields bytes. The functions share no state, and only write_file
 * touches the disk.
 */
#include "bmp_writer.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace bmp_writer {
namespace {

// Low byte first. A value that does not fit whole is dropped, which is how put_info clips its
// fields to a short header.
void put16(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value)
{
    if (at + 2 > bytes.size()) return;
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The halves are clipped separately: with 32 bytes in the vector, a write at 30 stores the low
// half and drops the high one.
void put32(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF);
    put16(bytes, at + 2, value >> 16);
}

// The info header fields, clipped to the header's own length.
void put_info(std::vector<std::uint8_t> &bytes, const BmpFile &file)
{
    // Offsets count from the start of the file, whose own header takes the first 14 bytes. This
    // must run before masks or palette are appended, or fields past a short header would land in
    // them.
    put32(bytes, 14, file.info_size);
    if (file.info_size == 12) {
        put16(bytes, 18, static_cast<std::uint32_t>(file.width));
        put16(bytes, 20, static_cast<std::uint32_t>(file.height));
        put16(bytes, 22, 1);
        put16(bytes, 24, static_cast<std::uint16_t>(file.bits));
        return;
    }
    put32(bytes, 18, static_cast<std::uint32_t>(file.width));
    put32(bytes, 22, static_cast<std::uint32_t>(file.height));
    put16(bytes, 26, 1);
    put16(bytes, 28, static_cast<std::uint16_t>(file.bits));
    // This form ends at byte 30, right after the bit count.
    if (file.info_size == 16) return;
    put32(bytes, 30, file.compression);
    put32(bytes, 34, static_cast<std::uint32_t>(file.pixel_data.size()));
    put32(bytes, 38, 2835);
    put32(bytes, 42, 2835);
    put32(bytes, 46, file.colours_used);
}

// Decides the palette entry size only; in put_info a 64-byte header gets the same fields as the
// Windows form.
bool os2_form(std::uint32_t info_size) { return info_size == 12 || info_size == 16 || info_size == 64; }

} // namespace

std::vector<std::uint8_t> build(const BmpFile &file)
{
    // The header field keeps the size as given, but at most 65536 bytes are laid out for it, so a
    // huge value does not exhaust memory. Even size 0 leaves the 14 bytes that the writes below
    // rely on.
    std::vector<std::uint8_t> bytes(14 + std::min<std::uint32_t>(file.info_size, 1 << 16), 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    put_info(bytes, file);
    if (!file.masks.empty()) {
        // Three masks after a 40-byte header grow the file from 54 to 66 bytes; a 124-byte header
        // already reaches 138 and stays as it is.
        bytes.resize(std::max(bytes.size(), 54 + 4 * file.masks.size()), 0);
        for (std::size_t k = 0; k < file.masks.size(); ++k) put32(bytes, 54 + 4 * k, file.masks[k]);
    }
    for (const Bgr &entry : file.palette) {
        bytes.insert(bytes.end(), {entry.blue, entry.green, entry.red});
        if (!os2_form(file.info_size)) bytes.push_back(0);
    }
    // A given offset may lie before the end of the palette, and the pixels then overwrite it. One
    // past the end leaves a gap of zeros.
    const std::size_t offset = file.data_offset.value_or(static_cast<std::uint32_t>(bytes.size()));
    bytes.resize(std::max(bytes.size(), offset + file.pixel_data.size()), 0);
    std::copy(file.pixel_data.begin(), file.pixel_data.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    put32(bytes, 10, static_cast<std::uint32_t>(offset));
    return bytes;
}

std::vector<std::uint8_t> pack_rows(int bits, std::uint32_t width,
                                    const std::vector<std::vector<std::uint32_t>> &stored_rows)
{
    // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12 bytes.
    // The product is taken in size_t, so a large width does not wrap at 32 bits where size_t is
    // wider.
    const std::size_t row_size = ((std::size_t{width} * static_cast<unsigned>(bits) + 31) / 32) * 4;
    std::vector<std::uint8_t> bytes;
    for (const auto &values : stored_rows) {
        std::vector<std::uint8_t> row(row_size, 0);
        // Short rows stay zero at their end, and values beyond the width are ignored.
        for (std::size_t c = 0; c < values.size() && c < width; ++c) {
            const std::uint32_t v = values[c];
            switch (bits) {
            // The leftmost pixel takes the highest bit: column 9 goes to bit 6 of byte 1.
            case 1: row[c / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - c % 8)); break;
            case 4: row[c / 2] |= static_cast<std::uint8_t>((v & 15) << (c % 2 == 0 ? 4 : 0)); break;
            case 8: row[c] = static_cast<std::uint8_t>(v); break;
            case 16: row[2 * c] = v & 0xFF, row[2 * c + 1] = (v >> 8) & 0xFF; break;
            case 24: row[3 * c] = v & 0xFF, row[3 * c + 1] = (v >> 8) & 0xFF, row[3 * c + 2] = (v >> 16) & 0xFF; break;
            case 32:
                for (int k = 0; k < 4; ++k) row[4 * c + static_cast<std::size_t>(k)] = (v >> (8 * k)) & 0xFF;
                break;
            default: throw std::invalid_argument("pack_rows: bit count");
            }
        }
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    return bytes;
}

namespace {

// Length of the run of equal indices from position at, at most limit.
std::size_t run_length(std::span<const std::uint8_t> row, std::size_t at, std::size_t limit)
{
    // The index at the position counts itself, so the result is at least 1 and encode_row always
    // moves forward. The position must lie inside the row.
    std::size_t length = 1;
    while (at + length < row.size() && length < limit && row[at + length] == row[at]) ++length;
    return length;
}

// The row 5 5 5 7 8 9 becomes {3, 5} and then {0, 3, 7, 8, 9, 0}, the last byte being padding.
// With four_bit the indices must be below 16, as nothing masks them here.
void encode_row(std::vector<std::uint8_t> &out, std::span<const std::uint8_t> row, bool four_bit)
{
    std::size_t at = 0;
    while (at < row.size()) {
        const std::size_t run = run_length(row, at, 255);
        // After a zero byte, the counts 0, 1 and 2 are escape codes, so a literal run needs at
        // least three indices. A shorter tail such as 7 8 is written as {1, 7}, {1, 8}.
        if (run >= 3 || row.size() - at < 3) {
            // An encoded RLE4 run alternates between the two halves of its byte, so both hold the
            // same index: 5 gives 0x55.
            const std::uint8_t value = four_bit ? static_cast<std::uint8_t>(row[at] << 4 | row[at]) : row[at];
            out.insert(out.end(), {static_cast<std::uint8_t>(run), value});
            at += run;
            continue;
        }
        std::size_t literal = 0;
        while (at + literal < row.size() && literal < 254 && run_length(row, at + literal, 3) < 3) ++literal;
        // The scan can stop too early: in 1 2 2 2 it finds one literal, which is raised to three
        // and leaves the last 2 for a run. At least three indices remain here, since shorter tails
        // took the branch above.
        literal = std::max<std::size_t>(literal, 3);
        literal = std::min(literal, row.size() - at);
        out.insert(out.end(), {0, static_cast<std::uint8_t>(literal)});
        std::size_t data = 0;
        for (std::size_t k = 0; k < literal; ++k) {
            if (!four_bit) {
                out.push_back(row[at + k]), ++data;
            } else if (k % 2 == 0) {
                out.push_back(static_cast<std::uint8_t>(row[at + k] << 4)), ++data;
            } else {
                out.back() |= row[at + k];
            }
        }
        // Literal data must end on a 16-bit boundary. Bytes are counted, not indices: five 4-bit
        // indices take three bytes and need the pad.
        if (data % 2 != 0) out.push_back(0);
        at += literal;
    }
}

std::vector<std::uint8_t> encode_rle(std::span<const std::uint8_t> indices, std::uint32_t width, bool four_bit)
{
    std::vector<std::uint8_t> out;
    // A width of 0 would never advance, so it gives the end of bitmap alone.
    for (std::size_t start = 0; width > 0 && start < indices.size(); start += width) {
        encode_row(out, indices.subspan(start, std::min<std::size_t>(width, indices.size() - start)), four_bit);
        // The end of line goes between rows; the last row is closed by the end of bitmap.
        if (start + width < indices.size()) out.insert(out.end(), {0, 0});
    }
    out.insert(out.end(), {0, 1});
    return out;
}

} // namespace

std::vector<std::uint8_t> encode_rle8(std::span<const std::uint8_t> indices, std::uint32_t width)
{
    return encode_rle(indices, width, false);
}

std::vector<std::uint8_t> encode_rle4(std::span<const std::uint8_t> indices, std::uint32_t width)
{
    return encode_rle(indices, width, true);
}

std::vector<Bgr> gray_palette(unsigned count, unsigned step)
{
    std::vector<Bgr> palette;
    for (unsigned k = 0; k < count; ++k) {
        // Only the low 8 bits are kept: 16 entries with step 17 reach exactly 255, and a 17th
        // would wrap to 16.
        const auto level = static_cast<std::uint8_t>(k * step);
        palette.push_back({level, level, level});
    }
    return palette;
}

void write_file(const std::filesystem::path &path, std::span<const std::uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that did not open stays failed, so this also catches a missing folder, which is not
    // created here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace bmp_writer
