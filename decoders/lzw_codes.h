// The LZW code stream of one GIF image, decoded into a raster of output
// bytes (gray levels, one for each colour index). The GIF block structure
// around it (sub-block counts, colour maps, images) is lzw_to_gray.cpp's;
// this part knows codes, tables and strings only. Internal: not installed.
//
// All of a stream's state is one CodeStream, so that each decode may have
// its own. Its tables carry over from one image to the next, as a GIF
// decoder's tables do: a first code after a clear code that names a table
// place not yet filled again reads what the place held before.
//
// LZW strings are produced in two ways. A code whose string was built in the
// current table generation (since the last clear code) from codes that were
// all valid is "clean": the table keeps its first eight bytes, which go out
// in one store, and a longer one is copied from the raster, where it was
// decoded before. Anything else (a first code after a clear that names a
// stale table place, and every string grown from it) is unwound through
// the places' prefixes and suffixes (`links`) on `stack`, with a bound that stops looping or
// overlong chains. Both ways give the same bytes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace gray::lzw {

inline constexpr int table_size = 4096; // places in the LZW tables
inline constexpr int max_datasize = 11; // a clear code of 2048 still leaves room
// Bytes past the raster's `limit` that decoding may overwrite: the raster
// must have them.
inline constexpr std::size_t raster_spare = 128;
// A sub-block holds at most this many bytes.
inline constexpr std::size_t max_block = 255;

enum class CodeResult { more, end, error };

// Why a stream stopped with CodeResult::error.
enum class Fault { none, code_too_large, string_too_long };

// Up to eight bytes of a string, the first in the lowest place, zero above
// the string's length. The fast loop keeps them in the processor's word: one
// 64-bit value on a 64-bit processor, two 32-bit halves on a 32-bit one,
// where a 64-bit value takes a pair of registers and every shift of it by a
// variable count several instructions. Both forms give the same bytes.
struct StringBytes64 {
    std::uint64_t value;

    static StringBytes64 of(unsigned char byte) { return {byte}; }
    unsigned char first() const { return static_cast<unsigned char>(value); }
    unsigned char at(std::uint32_t index) const { return static_cast<unsigned char>(value >> (8 * index)); }
    // The bytes of a string of `length` bytes with `byte` after them; the
    // same bytes when the string has eight or more.
    StringBytes64 with(std::uint32_t length, unsigned char byte) const
    {
        return length < 8 ? StringBytes64{value | std::uint64_t{byte} << (8 * length)} : *this;
    }
    // Writes all eight bytes at `to`.
    void store(unsigned char *to) const
    {
        const std::uint64_t in_memory_order =
            std::endian::native == std::endian::little ? value : __builtin_bswap64(value);
        std::memcpy(to, &in_memory_order, sizeof in_memory_order);
    }
};

struct StringBytes32 {
    std::uint32_t low;  // bytes 0 to 3
    std::uint32_t high; // bytes 4 to 7

    static StringBytes32 of(unsigned char byte) { return {byte, 0}; }
    unsigned char first() const { return static_cast<unsigned char>(low); }
    unsigned char at(std::uint32_t index) const
    {
        return static_cast<unsigned char>(index < 4 ? low >> (8 * index) : high >> (8 * (index - 4)));
    }
    StringBytes32 with(std::uint32_t length, unsigned char byte) const
    {
        if (length < 4) return {low | std::uint32_t{byte} << (8 * length), high};
        if (length < 8) return {low, high | std::uint32_t{byte} << (8 * (length - 4))};
        return *this;
    }
    void store(unsigned char *to) const
    {
        const bool little = std::endian::native == std::endian::little;
        const std::uint32_t first_half = little ? low : __builtin_bswap32(low);
        const std::uint32_t second_half = little ? high : __builtin_bswap32(high);
        std::memcpy(to, &first_half, sizeof first_half);
        std::memcpy(to + 4, &second_half, sizeof second_half);
    }
};

using StringBytes = std::conditional_t<(UINTPTR_MAX > 0xFFFFFFFFu), StringBytes64, StringBytes32>;

// A clean string: its first bytes, its length and where in the raster it
// lies, which is where a string longer than eight bytes is copied from.
// Raster places fit 32 bits, as width × height does; only places before the
// raster's end are ever copied from. A string that is not clean has a length
// of `not_clean` or more: growing it by a byte keeps it so without a test,
// since no chain of one table generation is 4096 places long.
struct CleanString {
    StringBytes bytes;
    std::uint32_t start;
    std::uint32_t length;
    unsigned char first; // the colour index of the first byte
};

// The table of clean strings. A string's head is its length in the low 16
// bits and the colour index of its first byte above them, so that the head
// of a string grown by a byte is its own head plus one.
// One place of it holds all that the fast loop reads of a code, in 16 bytes
// of one cache line.
struct StringEntry {
    StringBytes bytes;
    std::uint32_t head;
    std::uint32_t start;
};

class CodeStream {
public:
    // Starts the codes of an image of minimum code size `datasize` (0 to
    // max_datasize) into `raster`, which keeps `limit` bytes and has
    // raster_spare more after them; `levels` gives the output byte of every
    // colour index.
    void start(int datasize, const unsigned char (&levels)[256], unsigned char *raster, std::uint64_t limit);

    // Where the caller puts the next sub-block's bytes (up to max_block)
    // before decode_block.
    unsigned char *block() { return stream + carried; }

    // The codes of the `count` bytes at block(): more, the end code, or an
    // error (fault() says which).
    CodeResult decode_block(int count) { return (this->*decoder)(count); }

    // Bytes the codes gave so far, the ones past the raster's end included.
    std::uint64_t written() const { return fill; }
    bool full() const { return fill >= limit; }

    // The raster's places never decoded (the ones a chunked copy touched
    // included) take the output byte of index 0.
    void fill_rest();

    Fault fault() const { return fault_; }
    int fault_code() const { return fault_code_; }   // the code that stopped decoding
    int fault_avail() const { return fault_avail_; } // the next table place then

private:
    using BlockDecoder = CodeResult (CodeStream::*)(int count);
    static constexpr std::size_t carried = 2;

    static std::uint32_t link(int prefix, unsigned char suffix)
    {
        return static_cast<std::uint32_t>(prefix) | std::uint32_t{suffix} << 16;
    }
    int prefix_of(int code) const { return static_cast<int>(links[code] & 0xFFFF); }
    unsigned char suffix_of(int code) const { return static_cast<unsigned char>(links[code] >> 16); }
    void store_entry(int code, const CleanString &string);
    CleanString entry(int code) const;
    void put_clipped(const unsigned char *bytes, std::size_t length);
    void put_clean(const CleanString &string);
    bool unwind(int code, bool code_is_avail);
    void pop_stack();
    void reset_codes();
    void add_entry();
    void first_code(int code);
    void clean_code(int code, const CleanString &string);
    void repeat_previous(int code);
    CodeResult unclean_code(int code, bool is_avail);
    CodeResult other_code(int code);
    template <bool short_masks> CodeResult decode_codes(int count);
    CodeResult decode_plain(int count);
    CodeResult decode_short_masks(int count);
    CodeResult decode_bmi2(int count);
    BlockDecoder block_decoder() const;

    // First and on a cache line's start, so that no place of it straddles
    // two lines: a stream must be allocated with its alignment.
    // One place more than the codes: where the fast loop writes the entry
    // it would add while the table is full, never read.
    alignas(64) StringEntry strings[table_size + 1];
    // Every place's prefix code in the low 16 bits and its suffix index
    // above them, written in one store.
    std::uint32_t links[table_size + 1];
    unsigned char stack[table_size];
    unsigned char *stackp;
    int datasize;
    int codesize;
    int codemask;
    int clear;
    int eoi;
    int avail;
    int oldcode;
    unsigned char firstchar;
    // The output byte of every colour index for the current image: the
    // raster and the clean strings hold output bytes, while the links'
    // suffixes, `stack` and `firstchar` hold indexes.
    unsigned char levels[256];
    unsigned char *raster;
    CleanString previous; // the string decoded last
    std::uint64_t fill;   // bytes decoded for the current image, kept or not
    std::uint64_t limit;  // bytes the raster keeps: width × height
    // A string of up to eight bytes starting before this place fits the
    // raster (32 bits hold every raster place).
    std::uint32_t short_end;
    // The code stream is read from a buffer that holds the last two bytes of
    // the sub-block before (whose top `bits_held` bits are the codes' bits
    // not used yet) and then the current sub-block, so that every code is
    // one unaligned load and a shift. The 8 bytes after the sub-block are
    // padding for the load.
    unsigned char stream[carried + max_block + 8];
    int bits_held;
    BlockDecoder decoder;
    Fault fault_;
    int fault_code_;
    int fault_avail_;
};

} // namespace gray::lzw
