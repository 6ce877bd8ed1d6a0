// GIF 87a/89a pictures to 8-bit gray bitmaps.
//
// The file is read with buffered streams: header, logical screen descriptor,
// global colour map, then blocks (images, extensions, trailer). Every colour
// of the map in use goes through a gamma table to three 16-bit intensities,
// which are mixed into one gray byte; each image's LZW data is then decoded
// straight into a raster of those gray levels, while the LZW tables keep
// colour indexes. The result is the last image completed.
// Diagnostics are lines on standard error. The tables are module storage, so
// one call at a time.
//
// LZW strings are produced in two ways. A code whose string was built in the
// current table generation (since the last clear code) from codes that were
// all valid is "clean": the table keeps its first eight bytes, which go out
// in one store, and a longer one is copied from the raster, where it was
// decoded before. Anything else (a first code after a clear that names a
// stale table place, and every string grown from it) is unwound through
// `prefix` and `suffix` on `stack`, with a bound that stops looping or
// overlong chains. Both ways give the same bytes.
#define _FILE_OFFSET_BITS 64

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "decoder_support.h"
#include "graydecoders.h"
#include "helpers/owners.h"

namespace {

constexpr int table_size = 4096;     // places in the LZW tables
constexpr int max_datasize = 11;     // a clear code of 2048 still leaves room
constexpr std::size_t raster_spare = 128;
constexpr std::size_t copy_chunk = 16; // clean strings are copied in chunks this big

// Module storage, zero at program start.
std::uint16_t gamtab[256];
std::uint16_t red[256];
std::uint16_t green[256];
std::uint16_t blue[256];
unsigned char globalmap[768];
int global;
int globalbits;
int prefix[table_size];
unsigned char suffix[table_size];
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
unsigned char *raster;
int width;
int height;
FILE *infile;
const char *filename;

using RasterPtr = owned::Malloced<unsigned char>;

} // namespace

// The bitmap of the last image completed in the current call.
static ibitmap *bit;

namespace {

void build_gamma_table()
{
    // Adding 0.5 and truncating is the table's defined rounding (all values
    // are positive, so it is round-half-up): gamtab[128] = 23307.
    for (int i = 0; i < 256; ++i)
        gamtab[i] = static_cast<std::uint16_t>(65535.0 * std::pow(i / 255.0, 1.5) + 0.5); // NOLINT(bugprone-incorrect-roundings)
}

void initcolors(const unsigned char *colors, int n)
{
    for (int i = 0; i < n; ++i) {
        red[i] = gamtab[colors[3 * i]];
        green[i] = gamtab[colors[3 * i + 1]];
        blue[i] = gamtab[colors[3 * i + 2]];
    }
}

// 16-bit intensities weighted 306/601/117 and scaled back to 8 bits; white
// (65535 each) would give 256.
unsigned char gray_level(unsigned char index)
{
    const std::uint32_t sum = gray::red_weight * red[index] + gray::green_weight * green[index] +
                              gray::blue_weight * blue[index] + 32768;
    const std::uint32_t level = sum >> 18;
    return static_cast<unsigned char>(level > 255 ? 255 : level);
}

// Reads up to `count` bytes; the ones the file does not have read as zero.
void read_bytes(unsigned char *buffer, std::size_t count)
{
    const std::size_t got = std::fread(buffer, 1, count, infile);
    if (got < count) std::memset(buffer + got, 0, count - got);
}

} // namespace

extern "C" void copy_pixel(int row, int column, unsigned char index)
{
    unsigned char *bytes = reinterpret_cast<unsigned char *>(bit);
    const std::size_t place = 8 + static_cast<std::size_t>(row) * bit->width + static_cast<std::size_t>(column);
    bytes[place] = gray_level(index);
}

namespace {

// A clean string: its first bytes (up to eight, the first in the low byte,
// zero above its length), its length and where in the raster it lies, which
// is where a string longer than eight bytes is copied from. Raster places fit
// 32 bits, as width × height does; only places before the raster's end are
// ever copied from. A string that is not clean has a length of `not_clean`
// or more: growing it by a byte keeps it so without a test, since no chain
// of one table generation is 4096 places long.
constexpr std::uint32_t not_clean = 0x8000;

struct CleanString {
    std::uint64_t bytes;
    std::uint32_t start;
    std::uint32_t length;
    unsigned char first; // the colour index of the first byte
};

// The table of clean strings. A string's head is its length in the low 16
// bits and the colour index of its first byte above them, so that the head
// of a string grown by a byte is its own head plus one.
// One place of it holds all that the fast loop reads of a code, in one
// cache line.
struct StringEntry {
    std::uint64_t bytes;
    std::uint32_t head;
    std::uint32_t start;
};
StringEntry strings[table_size];

constexpr std::uint32_t head_of(std::uint32_t length, unsigned char first)
{
    return length | std::uint32_t{first} << 16;
}
constexpr std::uint32_t length_of(std::uint32_t head) { return head & 0xFFFF; }
constexpr unsigned char first_of(std::uint32_t head) { return static_cast<unsigned char>(head >> 16); }

// The gray level of every colour index for the current image, fixed once its
// colour map is read: the raster and the clean strings hold gray levels,
// while `prefix`, `suffix`, `stack` and `firstchar` hold indexes.
unsigned char levels[256];

CleanString previous; // the string decoded last
std::uint64_t fill;   // bytes decoded for the current image, kept or not
std::uint64_t limit;  // bytes the raster keeps: width × height

// The code stream is read from a buffer that holds the last two bytes of the
// sub-block before (whose top `bits_held` bits are the codes' bits not used
// yet) and then the current sub-block, so that every code is one unaligned
// load and a shift. The 8 bytes after the sub-block are padding for the load.
constexpr std::size_t carried = 2;
unsigned char stream[carried + 255 + 8];
int bits_held;

constexpr std::uint32_t short_string = 8; // strings this long go out in one store

// The string `old` followed by the byte of gray level `level`.
inline CleanString grown(const CleanString &old, unsigned char level)
{
    const std::uint64_t bytes =
        old.length < short_string ? old.bytes | (std::uint64_t{level} << (8 * old.length)) : old.bytes;
    return {bytes, old.start, old.length + 1, old.first};
}

inline void store_entry(int code, const CleanString &string)
{
    strings[code] = {string.bytes, head_of(string.length, string.first), string.start};
}
inline CleanString entry(int code)
{
    const StringEntry &place = strings[code];
    return {place.bytes, place.start, length_of(place.head), first_of(place.head)};
}

inline std::uint64_t load_le64(const unsigned char *bytes)
{
    std::uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return std::endian::native == std::endian::little ? value : __builtin_bswap64(value);
}

// Copies a clean string of more than eight bytes that lies wholly before
// `to`. Whole chunks go through a local buffer, so up to copy_chunk - 1 bytes
// past the string are overwritten: later output replaces them, the raster's
// spare bytes take them at its end, and the end of decoding clears them.
inline void copy_string(unsigned char *to, const unsigned char *from, std::size_t length)
{
    std::size_t done = 0;
    do {
        unsigned char chunk[copy_chunk];
        std::memcpy(chunk, from + done, copy_chunk);
        std::memcpy(to + done, chunk, copy_chunk);
        done += copy_chunk;
    } while (done < length);
}

// Writes the part of `bytes` that lies before the raster's end, then counts
// them all.
void put_clipped(const unsigned char *bytes, std::size_t length)
{
    if (fill < limit) {
        const std::uint64_t room = limit - fill;
        std::memcpy(raster + fill, bytes, static_cast<std::size_t>(length < room ? length : room));
    }
    fill += length;
}

// Writes a clean string at the fill position.
void put_clean(const CleanString &string)
{
    unsigned char bytes[table_size];
    if (string.length <= short_string) {
        for (std::uint32_t i = 0; i < string.length; ++i) bytes[i] = static_cast<unsigned char>(string.bytes >> (8 * i));
    } else if (fill < limit) {
        std::memcpy(bytes, raster + string.start, string.length);
    }
    put_clipped(bytes, string.length);
}

// Unwinds `code` through the tables onto `stack` as the format's reference
// decoders do, pushing `firstchar` first for the code not yet in the table.
// False when the string would need more than the stack's 4096 places, which
// is also how a looping chain ends.
bool unwind(int code, bool code_is_avail)
{
    stackp = stack;
    unsigned char *const stack_end = stack + table_size;
    if (code_is_avail) {
        *stackp++ = firstchar;
        code = oldcode;
    }
    while (code > clear) {
        if (stackp == stack_end) return false;
        *stackp++ = suffix[code];
        code = prefix[code];
    }
    if (stackp == stack_end) return false;
    firstchar = suffix[code];
    *stackp++ = firstchar;
    return true;
}

void pop_stack()
{
    unsigned char bytes[table_size];
    const std::size_t length = static_cast<std::size_t>(stackp - stack);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = levels[stackp[-1 - static_cast<std::ptrdiff_t>(i)]];
    put_clipped(bytes, length);
}

void reset_codes()
{
    codesize = datasize + 1;
    codemask = (1 << codesize) - 1;
    avail = clear + 2;
    oldcode = -1;
}

// Adds the entry for `oldcode` followed by `firstchar` while there is room;
// a full table stays as it is. It is clean when `oldcode`'s string was.
void add_entry()
{
    if (avail >= table_size) return;
    prefix[avail] = oldcode;
    suffix[avail] = firstchar;
    store_entry(avail, grown(previous, levels[firstchar]));
    ++avail;
    if ((avail & codemask) == 0 && avail < table_size) {
        ++codesize;
        codemask += avail;
    }
}

enum class CodeResult { more, end, error };

// The first code of a table generation: its suffix byte alone. Only a literal
// gives a clean string; a stale table place does not.
void first_code(int code)
{
    const unsigned char level = levels[suffix[code]];
    firstchar = static_cast<unsigned char>(code & 0xFF);
    previous = {level, static_cast<std::uint32_t>(fill), code < clear ? 1u : not_clean, firstchar};
    put_clipped(&level, 1);
    oldcode = code;
}

// A clean string: out, then the table entry for the string before it.
void clean_code(int code, const CleanString &string)
{
    CleanString placed = string;
    placed.start = static_cast<std::uint32_t>(fill);
    if (string.length > short_string && fill + string.length <= limit) {
        copy_string(raster + fill, raster + string.start, string.length);
        fill += string.length;
    } else {
        put_clean(string);
    }
    firstchar = string.first;
    add_entry();
    oldcode = code;
    previous = placed;
}

// A code equal to `avail` whose `oldcode` is clean: the last string again,
// then its own first byte.
void repeat_previous(int code)
{
    const CleanString old = previous;
    const auto first = static_cast<unsigned char>(old.bytes & 0xFF); // its gray level
    CleanString string = grown(old, first);
    string.start = static_cast<std::uint32_t>(fill);
    if (string.length > short_string && fill + string.length <= limit) {
        copy_string(raster + fill, raster + old.start, old.length);
        raster[fill + old.length] = first;
        fill += string.length;
    } else if (string.length <= short_string || fill >= limit) {
        put_clean(string);
    } else {
        unsigned char bytes[table_size + 1];
        std::memcpy(bytes, raster + old.start, old.length);
        bytes[old.length] = first;
        put_clipped(bytes, string.length);
    }
    firstchar = old.first;
    add_entry();
    oldcode = code;
    previous = string;
}

// A code whose string is not clean, by the tables.
CodeResult unclean_code(int code, bool is_avail)
{
    if (!unwind(code, is_avail)) {
        std::fprintf(stderr, "string of code %d longer than %d bytes\n", code, table_size);
        return CodeResult::error;
    }
    add_entry();
    oldcode = code;
    previous = {0, 0, not_clean, 0};
    pop_stack();
    return CodeResult::more;
}

// Every code that the fast loop does not take: end, clear, the first code
// of a generation, codes beyond the table, the code not yet in it, codes
// whose strings are not clean, long strings and strings reaching the
// raster's end.
CodeResult other_code(int code)
{
    if (code == eoi) return CodeResult::end;
    if (code == clear) {
        reset_codes();
        return CodeResult::more;
    }
    if (oldcode == -1) {
        first_code(code);
        return CodeResult::more;
    }
    if (code > avail) {
        std::fprintf(stderr, "code %d too large for %d\n", code, avail);
        return CodeResult::error;
    }
    const bool is_avail = code == avail;
    if (is_avail && previous.length < not_clean) {
        repeat_previous(code);
        return CodeResult::more;
    }
    if (is_avail || length_of(strings[code].head) >= not_clean) return unclean_code(code, is_avail);
    clean_code(code, entry(code));
    return CodeResult::more;
}

// The codes of one sub-block, which lies in `stream` after the two bytes
// carried over. The common case, a clean string of up to eight bytes that
// fits the raster (the code not yet in the table included), runs on local
// copies of the decoder's state; everything else goes through other_code on
// the module state. Locally `next` is `avail` while there is a previous code
// and 0 right after a clear code, so that first codes always go to
// other_code. Inlined only into the decode_block functions below, so that
// the loop has the registers to itself.
//
// With a minimum code size of 0 or 1 the mask grows past the code width
// (with 1: 3, then 11 once `avail` is 8, 27 at 16), so that it reaches bits
// of the next code. A bit accumulator fed a byte at a time holds those bits
// only once their byte has been read, which is when the code's own last bit
// has: `short_masks` keeps the bits of the bytes up to that one.
template <bool short_masks>
[[gnu::always_inline]] inline CodeResult decode_codes(int count)
{
    const std::uint64_t end_bit = 8 * (carried + static_cast<std::uint64_t>(count));
    std::uint64_t bit = 8 * carried - static_cast<std::uint64_t>(bits_held);
    std::uint32_t width, next, old, mask;
    std::uint64_t last_bit; // the last bit where a whole code starts
    std::uint64_t at;
    // The last string: its bytes and head (a clean string's start is where
    // `at` was before it).
    std::uint64_t last_bytes;
    std::uint32_t last_head;
    unsigned char *const out = raster;
    // A string of up to eight bytes starting before this place fits.
    const std::uint64_t short_end = limit >= short_string ? limit - short_string + 1 : 0;
    const auto save = [&] {
        codesize = static_cast<int>(width), codemask = static_cast<int>(mask), oldcode = static_cast<int>(old);
        if (oldcode >= 0) avail = static_cast<int>(next);
        fill = at;
        const std::uint32_t length = length_of(last_head);
        previous = {last_bytes, previous.start, length, first_of(last_head)};
        if (length < not_clean) {
            previous.start = static_cast<std::uint32_t>(at - length);
            firstchar = first_of(last_head);
        }
    };
    const auto load = [&] {
        width = static_cast<std::uint32_t>(codesize), mask = static_cast<std::uint32_t>(codemask);
        old = static_cast<std::uint32_t>(oldcode);
        next = oldcode >= 0 ? static_cast<std::uint32_t>(avail) : 0;
        last_bit = end_bit - width;
        at = fill;
        last_bytes = previous.bytes;
        last_head = previous.length >= not_clean ? not_clean : head_of(previous.length, previous.first);
    };
    const auto finish = [&](CodeResult result) {
        // The bits not used yet are the top ones of the last two bytes.
        bits_held = static_cast<int>(end_bit - bit);
        stream[0] = stream[count], stream[1] = stream[count + 1];
        return result;
    };
    load();
    while (bit <= last_bit) {
        auto code = static_cast<std::uint32_t>((load_le64(stream + (bit >> 3)) >> (bit & 7)) & mask);
        if constexpr (short_masks) {
            const auto held = static_cast<std::uint32_t>(8 * ((bit + width + 7) >> 3) - bit);
            code &= (std::uint32_t{1} << held) - 1;
        }
        bit += width;
        // The string of a code in the table, or of the code not yet in it:
        // the last string and its own first byte.
        std::uint64_t bytes;
        std::uint32_t head;
        const std::uint32_t last_length = length_of(last_head);
        if (code < next) [[likely]] {
            bytes = strings[code].bytes;
            head = strings[code].head;
        } else if (code == next && next != 0 && last_length < short_string) {
            bytes = last_bytes | ((last_bytes & 0xFF) << (8 * last_length));
            head = last_head + 1;
        } else {
            bytes = 0, head = 0;
        }
        const std::uint32_t length = length_of(head);
        if (length - 1 < short_string && at < short_end) [[likely]] {
            const std::uint64_t in_memory_order =
                std::endian::native == std::endian::little ? bytes : __builtin_bswap64(bytes);
            std::memcpy(out + at, &in_memory_order, sizeof in_memory_order);
            if (next < table_size) [[likely]] {
                prefix[next] = static_cast<int>(old);
                suffix[next] = first_of(head);
                // The last string and this one's first byte; the last string
                // ends where this one starts.
                const std::uint64_t appended = last_length < short_string ? (bytes & 0xFF) << (8 * last_length) : 0;
                strings[next] = {last_bytes | appended, last_head + 1, static_cast<std::uint32_t>(at - last_length)};
                // As add_entry: the width grows when `avail` has no bit of
                // the mask in common with it (the mask is 2 to the width
                // minus 1 unless the minimum code size is 0 or 1).
                if ((++next & mask) == 0 && next < table_size) [[unlikely]] {
                    ++width;
                    mask += next;
                    last_bit = end_bit - width;
                }
            }
            old = code;
            last_bytes = bytes, last_head = head;
            at += length;
            continue;
        }
        save();
        const CodeResult result = other_code(static_cast<int>(code));
        if (result != CodeResult::more) return finish(result);
        load();
    }
    save();
    return finish(CodeResult::more);
}

using BlockDecoder = CodeResult (*)(int count);

[[gnu::noinline]] CodeResult decode_block(int count) { return decode_codes<false>(count); }
[[gnu::noinline]] CodeResult decode_block_short_masks(int count) { return decode_codes<true>(count); }

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor has BMI2: shifts by a register count
// are one instruction (shrx, shlx) instead of three.
[[gnu::noinline, gnu::target("bmi,bmi2")]] CodeResult decode_block_bmi2(int count)
{
    return decode_codes<false>(count);
}
#endif

BlockDecoder block_decoder()
{
    if (datasize <= 1) return decode_block_short_masks;
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("bmi2")) return decode_block_bmi2;
#endif
    return decode_block;
}

struct Decoded {
    bool code_error;
    bool refused;
    std::uint64_t written;
};

// Reads the minimum code size; sizes whose clear code or widths would not
// fit the tables are refused.
bool start_lzw()
{
    const int size = std::getc(infile);
    if (size == EOF) {
        std::fputs("end of file before the LZW minimum code size\n", stderr);
        return false;
    }
    if (size > max_datasize) {
        std::fprintf(stderr, "LZW minimum code size %d out of range\n", size);
        return false;
    }
    datasize = size;
    clear = 1 << datasize;
    eoi = clear + 1;
    reset_codes();
    for (int code = 0; code < clear; ++code) {
        prefix[code] = 0;
        suffix[code] = static_cast<unsigned char>(code & 0xFF);
        store_entry(code, {levels[suffix[code]], 0, 1, suffix[code]});
    }
    // The clear and end codes never take the fast path.
    store_entry(clear, {0, 0, not_clean, 0});
    store_entry(eoi, {0, 0, not_clean, 0});
    stackp = stack;
    return true;
}

Decoded decode_lzw(std::uint64_t pixels)
{
    if (!start_lzw()) return {true, true, 0};
    fill = 0;
    limit = pixels;
    previous = {0, 0, not_clean, 0};
    bits_held = 0;
    bool code_error = false;
    const BlockDecoder decode = block_decoder();
    for (;;) {
        const int count = std::getc(infile);
        if (count <= 0) break;
        read_bytes(stream + carried, static_cast<std::size_t>(count));
        const CodeResult result = decode(count);
        if (result == CodeResult::error) code_error = true;
        if (result != CodeResult::more) break;
        if (fill >= limit) {
            std::fputs("raster full before eoi code\n", stderr);
            break;
        }
    }
    // Places never decoded take the gray of index 0, those a chunked copy
    // touched included.
    if (fill < limit) std::memset(raster + fill, levels[0], static_cast<std::size_t>(limit - fill));
    return {code_error, false, fill};
}

void warn_size(std::uint64_t written, std::uint64_t pixels)
{
    // Both counts reach 65535 x 65535, past a 32-bit long.
    std::fprintf(stderr, "warning: wrong rastersize: %lld bytes\n", static_cast<long long>(written));
    std::fprintf(stderr, "         instead of %lld bytes\n", static_cast<long long>(pixels));
}

// The raster's buffer has room for a bitmap's 8-byte header before the
// pixels, so that an image whose rows keep their order is handed out as the
// result where it was decoded.
constexpr std::size_t header_bytes = 8;

// Whether `bit` is an interlaced image whose rows are still in file order.
// They are put in bitmap order where they lie when the file has been read:
// an animation's earlier frames, which later ones replace, never pay it.
bool rows_in_file_order;

// Two rows and a mark for every row of the largest image, for moving the
// rows of an interlaced raster in place: no second buffer of the image's
// size, whose fresh pages the system would have to clear.
constexpr int max_side = 65535; // rows and columns
unsigned char row_carried[max_side];
unsigned char row_spare[max_side];
unsigned char row_moved[(max_side + 7) / 8];

// Interlaced files store every eighth row from 0, every eighth from 4,
// every fourth from 2, then the odd rows: the bitmap row of raster row k.
int bitmap_row(int k, int height)
{
    const int first = (height + 7) / 8, second = (height + 3) / 8, third = (height + 1) / 4;
    if (k < first) return 8 * k;
    k -= first;
    if (k < second) return 8 * k + 4;
    k -= second;
    if (k < third) return 4 * k + 2;
    return 2 * (k - third) + 1;
}

// Moves every raster row to its bitmap row, one cycle of the permutation at
// a time: the row carried goes to its place and the row that was there is
// carried on, until the cycle comes back to its start.
void reorder_interlaced()
{
    if (!bit || !rows_in_file_order) return;
    rows_in_file_order = false;
    const auto *header = reinterpret_cast<const unsigned char *>(bit);
    const int height = gray::read_le16(header + 2);
    const std::size_t row_bytes = gray::read_le16(header);
    unsigned char *pixels = ibitmap_pixels(bit);
    const auto row = [&](int k) { return pixels + static_cast<std::size_t>(k) * row_bytes; };
    const auto moved = [](int k) { return (row_moved[k >> 3] >> (k & 7) & 1) != 0; };
    const auto mark = [](int k) { row_moved[k >> 3] = static_cast<unsigned char>(row_moved[k >> 3] | 1 << (k & 7)); };
    std::memset(row_moved, 0, static_cast<std::size_t>(height + 7) / 8);
    for (int start = 0; start < height; ++start) {
        if (moved(start)) continue;
        mark(start);
        int to = bitmap_row(start, height);
        if (to == start) continue;
        unsigned char *carried_row = row_carried, *spare = row_spare;
        std::memcpy(carried_row, row(start), row_bytes);
        while (to != start) {
            std::memcpy(spare, row(to), row_bytes);
            std::memcpy(row(to), carried_row, row_bytes);
            mark(to);
            std::swap(carried_row, spare);
            to = bitmap_row(to, height);
        }
        std::memcpy(row(start), carried_row, row_bytes);
    }
}

// Raster sizes a fuzzing build treats as out of memory, to keep its runs fast.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 20;
#else
constexpr std::uint64_t max_pixels = UINT64_MAX;
#endif

unsigned char *allocate_raster(std::uint64_t pixels)
{
    const auto bytes = gray::checked_add(pixels, header_bytes + raster_spare);
    if (!bytes || pixels > max_pixels) return nullptr;
    // Not zeroed: decoding writes every place of the image, the ones it
    // does not reach included.
    auto *block = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(*bytes)));
    gray::advise_huge_pages(block, static_cast<std::size_t>(*bytes));
    return block;
}

// Makes a decoded image the result, replacing the earlier one. The result is
// allocated in any case, so that an image whose bitmap cannot be had fails
// as it would with a bitmap of its own. That allocation goes back untouched
// and the raster, whose pixels are gray levels already, becomes the result:
// untouched pages cost neither zeroing nor faults. An interlaced image's
// rows are put in order when the file has been read.
void complete_image(RasterPtr &block, std::uint64_t pixels, bool interlaced)
{
    rows_in_file_order = false;
    std::free(bit);
    bit = nullptr;
    const auto bytes = gray::checked_add(pixels, header_bytes);
    if (bytes) bit = static_cast<ibitmap *>(std::malloc(static_cast<std::size_t>(*bytes)));
    if (!bit) {
        std::fputs("not enough memory for image\n", stderr);
        return;
    }
    std::free(bit);
    bit = reinterpret_cast<ibitmap *>(block.release());
    rows_in_file_order = interlaced;
    gray::set_gray_header(bit, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
}

// One image, from its descriptor to the end of its data. False when the
// reading of the file ends with it.
bool read_image()
{
    unsigned char descriptor[9];
    if (std::fread(descriptor, 1, sizeof descriptor, infile) != sizeof descriptor) {
        std::perror(filename);
        return false;
    }
    width = gray::read_le16(descriptor + 4);
    height = gray::read_le16(descriptor + 6);
    const int packed = descriptor[8];
    const bool local = (packed & 0x80) != 0;
    const bool interlaced = (packed & 0x40) != 0;
    if (!local && !global) {
        std::fputs("no colormap present for image\n", stderr);
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    RasterPtr owner(allocate_raster(pixels));
    if (!owner) {
        std::fputs("not enough memory for image\n", stderr);
        return false;
    }
    raster = owner.get() + header_bytes;
    if (local) {
        const int n = 1 << ((packed & 7) + 1);
        std::fprintf(stderr, "   local colors: %d\n", n);
        unsigned char localmap[768];
        read_bytes(localmap, 3 * static_cast<std::size_t>(n));
        initcolors(localmap, n);
    } else {
        initcolors(globalmap, 1 << globalbits);
    }
    for (int i = 0; i < 256; ++i) levels[i] = gray_level(static_cast<unsigned char>(i));
    const Decoded decoded = decode_lzw(pixels);
    if (!decoded.refused && decoded.written != pixels) warn_size(decoded.written, pixels);
    if (!decoded.code_error) complete_image(owner, pixels, interlaced);
    raster = nullptr;
    return !decoded.code_error;
}

// Extensions are skipped whole: the label, then sub-blocks up to a count of 0.
void skip_extension()
{
    unsigned char dropped[256];
    std::getc(infile);
    for (;;) {
        const int count = std::getc(infile);
        if (count <= 0) return;
        read_bytes(dropped, static_cast<std::size_t>(count));
    }
}

bool read_signature()
{
    unsigned char header[6];
    read_bytes(header, sizeof header);
    if (std::memcmp(header, "GIF", 3) != 0) {
        std::fputs("file is not a GIF file\n", stderr);
        return false;
    }
    if (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0) {
        std::fputs("unknown GIF version number\n", stderr);
        return false;
    }
    return true;
}

void read_screen()
{
    unsigned char screen[7];
    read_bytes(screen, sizeof screen);
    global = screen[4] & 0x80;
    if (global) {
        globalbits = (screen[4] & 7) + 1;
        read_bytes(globalmap, 3 * (std::size_t{1} << globalbits));
    }
}

void read_file()
{
    if (!read_signature()) return;
    read_screen();
    for (;;) {
        const int block = std::getc(infile);
        if (block == EOF || block == 0x3B) return;
        if (block == 0x00) continue;
        if (block == 0x21) {
            skip_extension();
        } else if (block == 0x2C) {
            if (!read_image()) return;
        } else {
            std::fputs("illegal GIF block type\n", stderr);
            return;
        }
    }
}

ibitmap *decode_path(const char *path) noexcept
{
    build_gamma_table();
    bit = nullptr;
    rows_in_file_order = false;
    filename = path;
    owned::File file(std::fopen(path, "rb"));
    if (!file) {
        std::perror(path);
        return nullptr;
    }
    // The stream's own buffer would be one file system block: a read call
    // every 4 KB of a picture of megabytes.
    static char file_buffer[1 << 16];
    std::setvbuf(file.get(), file_buffer, _IOFBF, sizeof file_buffer);
    infile = file.get();
    read_file();
    reorder_interlaced();
    infile = nullptr;
    return bit;
}

} // namespace

// The C declaration cannot be marked noexcept; everything behind it
// is C library calls and code that throws nothing.
extern "C" ibitmap *lzw_to_gray(const char *path)
{
    return decode_path(path);
}
