// BMP run-length data, RLE8 and RLE4, straight into gray bitmap rows: the
// grammar's walk over the data (runs, absolute runs, end of line, delta, end
// of bitmap), every read checked against the data's end, and the sink that
// writes what the walk finds, in the bitmap's row order.
#include "dib_rle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

namespace gray::dib {
namespace {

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
bool walk_rle(std::span<const std::uint8_t> data, std::uint32_t count, std::uint32_t width, bool four_bit, Sink &sink)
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
            const auto length = static_cast<std::uint32_t>(std::min<std::size_t>({code, count - j, readable}));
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
    std::uint32_t stored = 0;                  // stored row of the cursor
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
    template <class Put> void pieces(std::uint32_t length, Put put)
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

} // namespace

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

} // namespace gray::dib
