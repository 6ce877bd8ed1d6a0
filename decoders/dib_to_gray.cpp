// BMP (device-independent bitmap) files to 8-bit gray bitmaps.
//
// Reads the 14-byte file header and one of three info header forms (OS/2 1.x
// with 16-bit sizes; OS/2 2.x with 3-byte colour entries; Windows with 4-byte
// entries), then either uncompressed rows of 1, 4, 8, 16, 24 or 32 bits, RLE8
// or RLE4 data, or 16/32-bit rows described by bit-field masks. A file is
// read through a descriptor with an explicit seek before each read, bytes in
// memory where they lie; messages go to libtiff's TIFFError with the path as
// module, or to the caller's sink as TIFFError would print them; working
// buffers come from _TIFFmalloc and the result from malloc.
//
// Every pixel of the result is defined: a pixel that decoding does not reach
// (a failure after the bitmap exists, a row cut short by the end of the file,
// an RLE delta or early end, a compression that is not decoded) and a pixel
// whose colour index has no colour table entry are white (unreached_gray).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "decoder_support.h"
#include "graydecoders.h"
#include "helpers/owners.h"
#include "helpers/owners_tiff.h"
#include "messages.h"

extern "C" {
const int32_t BFH_SIZE = 14;
const int32_t BIH_WIN4SIZE = 40;
const int32_t BIH_WIN5SIZE = 57;
const int32_t BIH_OS21SIZE = 12;
const int32_t BIH_OS22SIZE = 64;
}

namespace {

using gray::gray_of;
using gray::read_le16;
using gray::read_le32;

// White: the paper colour of the device, for every pixel without data.
constexpr std::uint8_t unreached_gray = 255;

constexpr std::uint32_t max_side = 65535; // the bitmap's 16-bit fields

// ---- Resources ----------------------------------------------------------

using WorkBuffer = owned::TiffBuffer<std::uint8_t[]>;

// The result, until it passes to the caller.
using Bitmap = owned::Malloced<ibitmap>;

WorkBuffer allocate_work(std::uint32_t size)
{
    if (size == 0) return nullptr;
    return WorkBuffer(static_cast<std::uint8_t *>(_TIFFmalloc(static_cast<tmsize_t>(size))));
}

// Reads up to size bytes from the current position. Returns the count read
// (short only at the end of the file), or -1 when the first read fails.
// The count can pass 2^31, beyond a 32-bit long.
std::int64_t read_fully(int fd, std::uint8_t *into, std::uint32_t size)
{
    std::uint32_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, size - done);
        if (got < 0) return done == 0 ? -1 : static_cast<std::int64_t>(done);
        if (got == 0) break;
        done += static_cast<std::uint32_t>(got);
    }
    return static_cast<std::int64_t>(done);
}

// The picture's bytes: an open file, or bytes in memory, which read as a
// file of their size would.
class Source {
public:
    explicit Source(int fd) : fd_(fd) {}
    Source(const std::uint8_t *data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    bool in_memory() const { return fd_ < 0; }

    // Moves to offset; false when the system refuses.
    bool seek(std::uint64_t offset)
    {
        if (in_memory()) {
            at_ = offset;
            return true;
        }
        return ::lseek64(fd_, static_cast<off64_t>(offset), SEEK_SET) >= 0;
    }

    // As read_fully, from the current position.
    std::int64_t read(std::uint8_t *into, std::uint32_t size)
    {
        if (!in_memory()) return read_fully(fd_, into, size);
        const std::span<const std::uint8_t> bytes = view(at_, size);
        if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
        at_ += bytes.size();
        return static_cast<std::int64_t>(bytes.size());
    }

    std::int64_t read_at(std::uint64_t offset, std::uint8_t *into, std::uint32_t size)
    {
        if (!seek(offset)) return -1;
        return read(into, size);
    }

    // The file's size as the header keeps sizes, in 32 bits; 0 when unknown.
    std::uint32_t file_size() const
    {
        if (in_memory()) return static_cast<std::uint32_t>(size_);
        struct stat64 status {};
        return ::fstat64(fd_, &status) == 0 ? static_cast<std::uint32_t>(status.st_size) : 0;
    }

    // In memory: the bytes from offset on, at most length of them.
    std::span<const std::uint8_t> view(std::uint64_t offset, std::uint64_t length) const
    {
        if (offset >= size_) return {};
        const std::uint64_t left = size_ - offset;
        return {data_ + offset, static_cast<std::size_t>(length < left ? length : left)};
    }

private:
    int fd_ = -1;
    const std::uint8_t *data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t at_ = 0;
};

// One decode: where the bytes come from, where messages go and the name
// they give the file, and whether every pixel came from the file's data.
struct Context {
    Source source;
    gray::Messages messages;
    const char *name;
    bool whole = true;

    template <typename... Arguments> void error(const char *format, Arguments... arguments)
    {
        messages.tiff_error(name, format, arguments...);
    }
};

// ---- Headers ------------------------------------------------------------

enum class HeaderForm { os2_v1, os2_v2, windows };

struct BmpHeader {
    std::uint32_t data_offset = 0;
    std::uint32_t file_size = 0;
    std::uint32_t info_size = 0;
    HeaderForm form = HeaderForm::windows;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int16_t bits = 0;
    std::uint32_t compression = 0;
    std::uint32_t colours_used = 0;

    std::uint32_t rows() const
    {
        const std::int64_t h = height;
        return static_cast<std::uint32_t>(h < 0 ? -h : h);
    }
    bool bottom_up() const { return height > 0; }
    std::uint32_t entry_size() const { return form == HeaderForm::windows ? 4 : 3; }
};

HeaderForm form_of(std::uint32_t info_size)
{
    if (info_size == 12) return HeaderForm::os2_v1;
    if (info_size == 16 || info_size == 64) return HeaderForm::os2_v2;
    return HeaderForm::windows;
}

// Header reads are not checked: bytes beyond the end of the file read as 0.
BmpHeader read_header(Source &source)
{
    BmpHeader header;
    std::array<std::uint8_t, 4> word{};
    source.read_at(10, word.data(), 4);
    header.data_offset = read_le32(word.data());
    header.file_size = source.file_size();
    word = {};
    source.read_at(14, word.data(), 4);
    header.info_size = read_le32(word.data());
    header.form = form_of(header.info_size);

    std::array<std::uint8_t, 36> info{};
    if (header.form == HeaderForm::os2_v1) {
        source.read_at(18, info.data(), 8);
        header.width = static_cast<std::int16_t>(read_le16(&info[0]));
        header.height = static_cast<std::int16_t>(read_le16(&info[2]));
        header.bits = static_cast<std::int16_t>(read_le16(&info[6]));
        return header;
    }
    const bool short_form = header.info_size == 16;
    source.read_at(18, info.data(), short_form ? 12 : 36);
    header.width = static_cast<std::int32_t>(read_le32(&info[0]));
    header.height = static_cast<std::int32_t>(read_le32(&info[4]));
    header.bits = static_cast<std::int16_t>(read_le16(&info[10]));
    if (!short_form) {
        header.compression = read_le32(&info[12]);
        header.colours_used = read_le32(&info[28]);
    }
    return header;
}

bool accepted_bits(std::int16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// ---- Colour table -------------------------------------------------------

// Gray of each colour index; indices without a table entry stay white.
using GrayTable = std::array<std::uint8_t, 256>;

std::uint32_t colour_count(const BmpHeader &header)
{
    const std::uint32_t full = 1u << header.bits;
    return header.colours_used != 0 && header.colours_used < full ? header.colours_used : full;
}

enum class Outcome { decoded, failed };

Outcome read_colour_table(Context &c, const BmpHeader &header, GrayTable &grays)
{
    grays.fill(unreached_gray);
    const std::uint32_t count = colour_count(header);
    const std::uint32_t entry = header.entry_size();
    WorkBuffer table = allocate_work(count * entry);
    if (!table) {
        c.error("Can't allocate space for color table");
        c.whole = false;
        return Outcome::failed;
    }
    const std::int64_t got = c.source.read_at(14ull + header.info_size, table.get(), count * entry);
    const std::uint32_t complete = got > 0 ? static_cast<std::uint32_t>(got) / entry : 0;
    if (complete < count) c.whole = false;
    for (std::uint32_t index = 0; index < complete; ++index) {
        const std::uint8_t *bgr = table.get() + index * entry;
        grays[index] = gray_of(bgr[2], bgr[1], bgr[0]);
    }
    return Outcome::decoded;
}

// ---- Bit-field masks ------------------------------------------------------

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
    for (std::uint32_t value = 0; value < (1u << kept); ++value)
        channel.weighted[value] = weight * widen(value, kept);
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
};

void convert_bgr24(const std::uint8_t *__restrict row, std::uint32_t count, std::uint8_t *__restrict out)
{
    // A size_t index keeps the addresses affine, so the loop vectorises.
    for (std::size_t c = 0; c < count; ++c)
        out[c] = gray_of(row[3 * c + 2], row[3 * c + 1], row[3 * c]);
}

// Whole 32-bit words, split by shifts: a form the compiler vectorises.
void convert_bgrx32(const std::uint8_t *__restrict row, std::uint32_t count, std::uint8_t *__restrict out)
{
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint32_t pixel = read_le32(row + 4 * c);
        out[c] = gray_of((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
}

void convert_indexed8(const std::uint8_t *row, std::uint32_t count, std::uint8_t *out, const GrayTable &grays)
{
    for (std::uint32_t c = 0; c < count; ++c) out[c] = grays[row[c]];
}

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
void convert_row(const RowFormat &format, const std::uint8_t *row, std::uint32_t filled, std::uint8_t *out,
                 std::uint32_t width)
{
    const std::uint64_t available = static_cast<std::uint64_t>(filled) * 8 / format.bits;
    const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(width, available));
    switch (format.kind) {
    case RowKind::bgr24: convert_bgr24(row, count, out); break;
    case RowKind::bgrx32: convert_bgrx32(row, count, out); break;
    case RowKind::indexed8: convert_indexed8(row, count, out, *format.grays); break;
    case RowKind::indexed4: convert_indexed4(row, count, out, *format.octets); break;
    case RowKind::indexed1: convert_indexed1(row, count, out, *format.octets); break;
    case RowKind::masked16: convert_masked16(row, count, out, *format.masks); break;
    case RowKind::masked32: convert_masked32(row, count, out, *format.masks); break;
    }
    std::memset(out + count, unreached_gray, width - count);
}

// ---- Uncompressed rows ------------------------------------------------------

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
    WorkBuffer row = allocate_work(row_size);
    if (!row) {
        c.error("Can't allocate space for scanline buffer");
        return 0;
    }
    const std::uint32_t rows = header.rows();
    for (std::uint32_t r = 0; r < rows; ++r) {
        const std::uint32_t stored = header.bottom_up() ? rows - 1 - r : r;
        const std::uint64_t offset = header.data_offset + static_cast<std::uint64_t>(stored) * row_size;
        if (!c.source.seek(offset)) {
            c.error("scanline %lu: Seek error", static_cast<unsigned long>(r));
            return r;
        }
        const std::int64_t got = c.source.read(row.get(), row_size);
        if (got < 0) {
            c.error("scanline %lu: Read error", static_cast<unsigned long>(r));
            return r;
        }
        if (got < row_size) c.whole = false;
        convert_row(format, row.get(), static_cast<std::uint32_t>(got), pixels + std::size_t{r} * width, width);
    }
    return rows;
}

// ---- Run-length data ----------------------------------------------------------

// Walks RLE8 or RLE4 data, telling the sink about every stretch of index
// positions, in order: run (one value, for RLE4 two alternating nibbles),
// literal (indices taken from the data) and skip (positions the data does
// not set).
// A line of data (from the start, an end of line or a delta on) normally
// codes its row to the picture's width, so that an end of line leaves the
// position where it is. Some writers code each row to its padded width
// (40 pixels for 37) before the end of line: the pixels past the row's end
// have run into the next row, so the end of line takes the position back
// to the first pixel of that row (the sink's back_to) and the next line
// sets it again, instead of shifting every row that follows.
// Every read of the data is checked against its end; every write stays below
// the index count. False when the data ends before the end-of-bitmap code
// and before the last index position.
//
// Example, RLE8: 03 07 | 00 03 01 02 03 00 | 00 02 03 01 | 00 01 is a run of
// three 7s, an absolute run 1 2 3 with its pad byte, a move 3 along and one
// row on, and the end of the bitmap.
template <class Sink>
bool walk_rle(std::span<const std::uint8_t> data, std::uint32_t count, std::uint32_t width, bool four_bit,
              Sink &sink)
{
    const std::size_t size = data.size();
    std::size_t i = 0;
    std::uint32_t j = 0;
    // The end of the row in which the current line began: a multiple of the
    // width, in 64 bits since it may lie one row past the index count.
    std::uint64_t line_end = width;
    const auto begin_line = [&] { line_end = (std::uint64_t{j} / width + 1) * width; };
    bool ended = false; // by the end-of-bitmap code
    while (j < count && i < size) {
        const std::uint32_t n = data[i];
        if (n > 0) {
            if (i + 1 < size) {
                const std::uint32_t length = std::min(n, count - j);
                sink.run(length, data[i + 1]);
                j += length;
            }
            i += 2;
            continue;
        }
        if (i + 1 >= size) break;
        const std::uint32_t code = data[i + 1];
        if (code == 0) {
            if (j > line_end) {
                j = static_cast<std::uint32_t>(line_end);
                sink.back_to(j);
            }
            begin_line();
            i += 2;
        } else if (code == 1) {
            ended = true;
            break;
        } else if (code == 2) {
            if (i + 3 >= size) break;
            const std::uint64_t move = data[i + 2] + std::uint64_t{data[i + 3]} * width;
            const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(move, count - j));
            sink.skip(length);
            j += length;
            begin_line();
            i += 4;
        } else {
            const std::size_t bytes = four_bit ? (code + 1) / 2 : code;
            const std::size_t present = std::min(bytes, size - (i + 2));
            const std::size_t readable = four_bit ? present * 2 : present;
            const auto length =
                static_cast<std::uint32_t>(std::min<std::size_t>({code, count - j, readable}));
            sink.literal(length, data.data() + i + 2);
            j += length;
            i += 2 + bytes + (bytes % 2);
        }
    }
    const bool complete = ended || j >= count;
    if (j < count) sink.skip(count - j);
    return complete;
}

// Expands the data straight into gray bitmap rows, in one pass: the walk
// sets index positions in increasing order (the rest as a skip at its end),
// so the sink keeps a cursor, moved from row to row in the bitmap's order,
// instead of dividing positions by the width. An end of line after a row
// coded past its end moves the cursor back to the start of the row run
// into; every position from there on is set again by the stretches that
// follow or the closing skip. Runs are
// stores of 8-byte patterns (one gray, or for RLE4 the two grays of the
// value byte alternating); no store passes the end of the current row, and
// the bytes a store writes past its stretch lie further on in that row,
// where the stretches that follow overwrite them.
struct GraySink {
    std::uint8_t *pixels;
    std::uint32_t width;
    std::uint32_t rows;
    bool bottom_up;
    bool four_bit;
    const GrayTable &grays;
    std::array<std::uint64_t, 256> patterns{}; // by value byte, in memory order
    std::array<std::uint16_t, 256> pairs{};    // RLE4: the grays of both nibbles, in memory order
    std::uint32_t stored = 0;                   // stored row of the cursor
    std::uint32_t column = 0;
    std::uint8_t *row = nullptr;

    GraySink(std::uint8_t *pixels_, std::uint32_t width_, std::uint32_t rows_, bool bottom_up_, bool four_bit_,
             const GrayTable &grays_)
        : pixels(pixels_), width(width_), rows(rows_), bottom_up(bottom_up_), four_bit(four_bit_), grays(grays_)
    {
        for (unsigned value = 0; value < 256; ++value) {
            const std::uint8_t first = four_bit ? grays[value >> 4] : grays[value];
            const std::uint8_t second = four_bit ? grays[value & 0x0F] : grays[value];
            const std::uint8_t bytes[8] = {first, second, first, second, first, second, first, second};
            std::memcpy(&patterns[value], bytes, 8);
            std::memcpy(&pairs[value], bytes, 2);
        }
        start_row();
    }

    void start_row()
    {
        if (stored < rows) row = pixels + std::size_t{bottom_up ? rows - 1 - stored : stored} * width;
    }

    // Calls put(to, n, room, done) for each piece of `length` positions from
    // the cursor that lies in one row: n positions at `to`, room bytes from
    // `to` to the row's end, done positions of the stretch before it.
    template <class Put>
    void pieces(std::uint32_t length, Put put)
    {
        std::uint32_t done = 0;
        while (done < length) {
            const std::uint32_t room = width - column;
            const std::uint32_t n = std::min(length - done, room);
            put(row + column, n, room, done);
            done += n;
            column += n;
            if (column == width) {
                column = 0;
                ++stored;
                start_row();
            }
        }
    }

    // Swaps the bytes of each pair: the pattern one position on.
    static std::uint64_t shifted(std::uint64_t pattern)
    {
        constexpr std::uint64_t even = 0x00FF00FF00FF00FFULL;
        return ((pattern & even) << 8) | ((pattern >> 8) & even);
    }

    static void put_pattern(std::uint8_t *to, std::uint32_t n, std::uint32_t room, std::uint64_t pattern)
    {
        // Far from the row's end, whole 16-byte stores, the last one
        // reaching past the piece: one short loop and no tail.
        if (room - n >= 16) {
            const std::uint64_t twice[2] = {pattern, pattern};
            std::uint32_t k = 0;
            do {
                std::memcpy(to + k, twice, 16);
                k += 16;
            } while (k < n);
            return;
        }
        if (n <= 8 && room >= 8) {
            std::memcpy(to, &pattern, 8);
            return;
        }
        if (n < 8) {
            std::memcpy(to, &pattern, n);
            return;
        }
        std::uint32_t k = 0;
        for (; k + 8 <= n; k += 8) std::memcpy(to + k, &pattern, 8);
        // The last 8 bytes of the piece, in the phase of its position.
        if (k < n) {
            const std::uint64_t last = n % 2 ? shifted(pattern) : pattern;
            std::memcpy(to + n - 8, &last, 8);
        }
    }

    void run(std::uint32_t length, std::uint8_t value)
    {
        const std::uint64_t pattern = patterns[value];
        pieces(length, [&](std::uint8_t *to, std::uint32_t n, std::uint32_t room, std::uint32_t done) {
            put_pattern(to, n, room, done % 2 ? shifted(pattern) : pattern);
        });
    }

    void literal(std::uint32_t length, const std::uint8_t *bytes)
    {
        if (!four_bit) {
            pieces(length, [&](std::uint8_t *to, std::uint32_t n, std::uint32_t, std::uint32_t done) {
                for (std::uint32_t k = 0; k < n; ++k) to[k] = grays[bytes[done + k]];
            });
            return;
        }
        // Pixel p is the high nibble of byte p / 2 when p is even.
        pieces(length, [&](std::uint8_t *to, std::uint32_t n, std::uint32_t, std::uint32_t done) {
            std::uint32_t k = 0;
            if (done % 2) to[k++] = grays[bytes[done / 2] & 0x0F];
            for (; k + 1 < n; k += 2) std::memcpy(to + k, &pairs[bytes[(done + k) / 2]], 2);
            if (k < n) to[k] = grays[bytes[(done + k) / 2] >> 4];
        });
    }

    // Moves the cursor back to `position`, the first pixel of a stored row
    // below the row count.
    void back_to(std::uint32_t position)
    {
        stored = position / width;
        column = 0;
        start_row();
    }

    void skip(std::uint32_t length)
    {
        pieces(length, [](std::uint8_t *to, std::uint32_t n, std::uint32_t, std::uint32_t) {
            std::memset(to, unreached_gray, n);
        });
    }
};

// Returns the number of bitmap rows written (all or none).
std::uint32_t decode_rle(Context &c, const BmpHeader &header, const GrayTable &grays, std::uint8_t *pixels)
{
    const auto width = static_cast<std::uint32_t>(header.width);
    const std::uint32_t count = width * header.rows();
    if (count == 0) return header.rows();
    // A pixel data offset at or past the end leaves no data: all white.
    const std::uint32_t length = header.file_size > header.data_offset ? header.file_size - header.data_offset : 0;
    if (length == 0) return 0;
    // Bytes in memory are walked where they lie.
    WorkBuffer data;
    std::span<const std::uint8_t> compressed = c.source.view(header.data_offset, length);
    if (!c.source.in_memory()) {
        data = allocate_work(length);
        if (!data) {
            c.error("Can't allocate space for compressed scanline buffer");
            return 0;
        }
        const std::int64_t got = c.source.read_at(header.data_offset, data.get(), length);
        compressed = {data.get(), got > 0 ? static_cast<std::size_t>(got) : 0};
    }
    const bool four_bit = header.bits == 4;
    GraySink sink(pixels, width, header.rows(), header.bottom_up(), four_bit, grays);
    if (!walk_rle(compressed, count, width, four_bit, sink)) c.whole = false;
    return header.rows();
}

// ---- Dispatch -----------------------------------------------------------------

bool standard_bgr(const Masks &masks)
{
    return masks.red.mask == 0x00FF0000 && masks.green.mask == 0x0000FF00 && masks.blue.mask == 0x000000FF;
}

std::uint32_t decode_masked(Context &c, const BmpHeader &header, std::uint8_t *pixels)
{
    // The masks lie right after the 40-byte part of the Windows header,
    // inside it for the longer versions: red, green, blue (then alpha).
    std::array<std::uint8_t, 12> bytes{};
    c.source.read_at(14u + 40u, bytes.data(), 12);
    Masks masks;
    set_masks(masks, read_le32(&bytes[0]), read_le32(&bytes[4]), read_le32(&bytes[8]));
    RowFormat format{RowKind::masked16, 16, nullptr, &masks, nullptr};
    if (header.bits == 32) format = {standard_bgr(masks) ? RowKind::bgrx32 : RowKind::masked32, 32, nullptr, &masks, nullptr};
    return decode_rows(c, header, format, pixels);
}

std::uint32_t decode_uncompressed(Context &c, const BmpHeader &header, const GrayTable &grays,
                                  std::uint8_t *pixels)
{
    RowFormat format{RowKind::bgr24, 24, &grays, nullptr, nullptr};
    Masks masks;
    OctetTable octets;
    switch (header.bits) {
    case 1:
        make_octets(grays, 1, octets);
        format = {RowKind::indexed1, 1, &grays, nullptr, &octets};
        break;
    case 4:
        make_octets(grays, 4, octets);
        format = {RowKind::indexed4, 4, &grays, nullptr, &octets};
        break;
    case 8: format.kind = RowKind::indexed8, format.bits = 8; break;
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

// Returns the number of bitmap rows written, from the top.
std::uint32_t decode_pixels(Context &c, const BmpHeader &header, std::uint8_t *pixels)
{
    GrayTable grays;
    if (header.bits <= 8 && read_colour_table(c, header, grays) == Outcome::failed) return 0;
    switch (header.compression) {
    case 0: return decode_uncompressed(c, header, grays, pixels);
    case 1:
    case 2:
        // The bit count picks the grammar; other bit counts are not decoded.
        if (header.bits != 8 && header.bits != 4) return 0;
        return decode_rle(c, header, grays, pixels);
    case 3:
    case 6:
        // Bit fields (6: with an alpha mask, ignored). For the OS/2 forms,
        // 3 means Huffman 1D, which is not decoded.
        if (header.form != HeaderForm::windows || (header.bits != 16 && header.bits != 32)) return 0;
        return decode_masked(c, header, pixels);
    default: return 0;
    }
}

// The header's sides as the bitmap keeps them, or why there is no bitmap.
struct Sides {
    std::uint32_t width = 0, rows = 0;
    gray_status refusal = GRAY_DECODED;
};

// Sides beyond the bitmap's 16-bit fields, and negative widths, are
// refused before anything is allocated.
Sides sides_of(const BmpHeader &header)
{
    const std::uint32_t rows = header.rows();
    if (header.width < 0) return {0, 0, GRAY_BAD_DATA};
    const auto width = static_cast<std::uint32_t>(header.width);
    if (width > max_side || rows > max_side) return {0, 0, GRAY_UNSUPPORTED};
    return {width, rows, GRAY_DECODED};
}

bool is_bmp(Source &source)
{
    std::array<std::uint8_t, 2> signature{};
    return source.read_at(0, signature.data(), 2) == 2 && read_le16(signature.data()) == 0x4D42;
}

ibitmap *decode(Context &c, std::uint64_t budget, gray_status &status) noexcept
{
    if (!is_bmp(c.source)) {
        c.error("File is not BMP");
        status = GRAY_NOT_THIS_FORMAT;
        return nullptr;
    }
    const BmpHeader header = read_header(c.source);
    if (!accepted_bits(header.bits)) {
        c.error("Cannot process BMP file with bit count %d", static_cast<int>(header.bits));
        status = GRAY_UNSUPPORTED;
        return nullptr;
    }
    const Sides sides = sides_of(header);
    std::optional<std::uint32_t> size;
    if (sides.refusal == GRAY_DECODED) {
        if (const auto count = gray::checked_mul(sides.width, sides.rows))
            size = gray::checked_add(*count, sizeof(ibitmap));
    }
    if (!size) {
        c.error("Can't allocate space for ibitmap");
        status = sides.refusal == GRAY_DECODED ? GRAY_UNSUPPORTED : sides.refusal;
        return nullptr;
    }
    if (budget != 0 && std::uint64_t{sides.width} * sides.rows > budget) {
        status = GRAY_OVER_BUDGET;
        return nullptr;
    }
    Bitmap bitmap(static_cast<ibitmap *>(std::malloc(*size)));
    if (!bitmap) {
        c.error("Can't allocate space for ibitmap");
        status = GRAY_OUT_OF_MEMORY;
        return nullptr;
    }
    const std::uint32_t width = sides.width, rows = sides.rows;
    gray::set_gray_header(bitmap.get(), width, rows);
    std::uint8_t *pixels = ibitmap_pixels(bitmap.get());
    const std::uint32_t done = decode_pixels(c, header, pixels);
    if (done < rows) c.whole = false;
    std::memset(pixels + std::size_t{done} * width, unreached_gray, std::size_t{rows - done} * width);
    status = c.whole ? GRAY_DECODED : GRAY_DECODED_IN_PART;
    return bitmap.release();
}

ibitmap *decode_path(const char *path) noexcept
{
    const owned::Fd file{owned::Descriptor(::open64(path, O_RDONLY))};
    if (!file) {
        TIFFError(path, "Cannot open input file");
        return nullptr;
    }
    Context c{Source(file.get().get()), gray::Messages(), path};
    gray_status status;
    return decode(c, 0, status);
}

ibitmap *decode_memory(const std::uint8_t *data, std::size_t size, const gray_options *options,
                       gray_status &status) noexcept
{
    Context c{Source(data, size), gray::Messages(options), options ? options->name : nullptr};
    return decode(c, options ? options->max_pixels : 0, status);
}

gray_status read_info(const std::uint8_t *data, std::size_t size, gray_info &info) noexcept
{
    info = {};
    Source source(data, size);
    if (!is_bmp(source)) return GRAY_NOT_THIS_FORMAT;
    const BmpHeader header = read_header(source);
    if (!accepted_bits(header.bits)) return GRAY_UNSUPPORTED;
    const Sides sides = sides_of(header);
    if (sides.refusal != GRAY_DECODED) return sides.refusal;
    info = {sides.width, sides.rows, 1, std::uint64_t{sides.width} * sides.rows};
    return GRAY_DECODED;
}

} // namespace

// The C header cannot mark the entry points noexcept;
// everything behind them is noexcept and nothing in it throws.
extern "C" ibitmap *dib_to_gray(const char *path)
{
    return decode_path(path);
}

extern "C" ibitmap *dib_to_gray_from_memory(const void *data, std::size_t size, const gray_options *options,
                                            gray_status *status)
{
    gray_status ignored;
    return decode_memory(static_cast<const std::uint8_t *>(data), size, options, status ? *status : ignored);
}

extern "C" gray_status dib_to_gray_info(const void *data, std::size_t size, gray_info *info)
{
    gray_info ignored;
    return read_info(static_cast<const std::uint8_t *>(data), size, info ? *info : ignored);
}
