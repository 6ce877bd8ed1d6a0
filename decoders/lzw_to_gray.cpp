// GIF 87a/89a pictures to 8-bit gray bitmaps.
//
// The file is read with buffered streams: header, logical screen descriptor,
// global colour map, then blocks (images, extensions, trailer). Each image's
// LZW data is decoded into a raster of colour indexes; every colour of the
// map in use goes through a gamma table to three 16-bit intensities, which
// are mixed into one gray byte. The result is the last image completed.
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

#include "decoder_support.h"
#include "graydecoders.h"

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

struct FileCloser {
    void operator()(FILE *file) const noexcept { std::fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct MallocFree {
    void operator()(void *block) const noexcept { std::free(block); }
};
using RasterPtr = std::unique_ptr<unsigned char, MallocFree>;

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
};

std::uint64_t string_bytes[table_size];
std::uint16_t string_length[table_size];
std::uint32_t string_start[table_size];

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

// The string `old` followed by `byte`.
inline CleanString grown(const CleanString &old, unsigned char byte)
{
    const std::uint64_t bytes =
        old.length < short_string ? old.bytes | (std::uint64_t{byte} << (8 * old.length)) : old.bytes;
    return {bytes, old.start, old.length + 1};
}

inline void store_entry(int code, const CleanString &string)
{
    string_bytes[code] = string.bytes;
    string_length[code] = static_cast<std::uint16_t>(string.length);
    string_start[code] = string.start;
}
inline CleanString entry(int code) { return {string_bytes[code], string_start[code], string_length[code]}; }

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
    for (std::size_t i = 0; i < length; ++i) bytes[i] = stackp[-1 - static_cast<std::ptrdiff_t>(i)];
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
    store_entry(avail, grown(previous, firstchar));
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
    const unsigned char byte = suffix[code];
    previous = {byte, static_cast<std::uint32_t>(fill), code < clear ? 1u : not_clean};
    put_clipped(&byte, 1);
    oldcode = code;
    firstchar = static_cast<unsigned char>(code & 0xFF);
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
    firstchar = static_cast<unsigned char>(string.bytes & 0xFF);
    add_entry();
    oldcode = code;
    previous = placed;
}

// A code equal to `avail` whose `oldcode` is clean: the last string again,
// then its own first byte.
void repeat_previous(int code)
{
    const CleanString old = previous;
    const auto first = static_cast<unsigned char>(old.bytes & 0xFF);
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
    firstchar = first;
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
    previous = {0, 0, not_clean};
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
    if (is_avail || string_length[code] >= not_clean) return unclean_code(code, is_avail);
    clean_code(code, entry(code));
    return CodeResult::more;
}

// The codes of one sub-block, which lies in `stream` after the two bytes
// carried over. The common case, a clean string of up to eight bytes that
// fits the raster (the code not yet in the table included), runs on local copies of the decoder's state; everything
// else goes through other_code on the module state. Locally `next` is
// `avail` while there is a previous code and 0 right after a clear code, so
// that first codes always go to other_code. Not inlined into its caller, so that the
// loop has the registers to itself.
[[gnu::noinline]] CodeResult decode_block(int count)
{
    const std::uint64_t end_bit = 8 * (carried + static_cast<std::uint64_t>(count));
    std::uint64_t bit = 8 * carried - static_cast<std::uint64_t>(bits_held);
    int width, next, old, grow_at;
    std::uint32_t mask;
    std::uint64_t last_bit; // the last bit where a whole code starts
    std::uint64_t at;
    CleanString last;
    unsigned char *const out = raster;
    const std::uint64_t end = limit;
    const auto save = [&] {
        codesize = width, codemask = static_cast<int>(mask), oldcode = old;
        if (old >= 0) avail = next;
        fill = at, previous = last;
        if (last.length < not_clean) {
            previous.start = static_cast<std::uint32_t>(at - last.length);
            firstchar = static_cast<unsigned char>(last.bytes & 0xFF);
        }
    };
    const auto load = [&] {
        width = codesize, mask = static_cast<std::uint32_t>(codemask), old = oldcode;
        next = old >= 0 ? avail : 0;
        grow_at = static_cast<int>(mask) + 1;
        last_bit = end_bit - static_cast<std::uint64_t>(width);
        at = fill, last = previous;
    };
    const auto finish = [&](CodeResult result) {
        // The bits not used yet are the top ones of the last two bytes.
        bits_held = static_cast<int>(end_bit - bit);
        stream[0] = stream[count], stream[1] = stream[count + 1];
        return result;
    };
    load();
    while (bit <= last_bit) {
        const int code = static_cast<int>((load_le64(stream + (bit >> 3)) >> (bit & 7)) & mask);
        bit += static_cast<std::uint64_t>(width);
        // The string of a code in the table, or of the code not yet in it:
        // the last string and its own first byte.
        std::uint64_t bytes = 0;
        std::uint32_t length = 0;
        if (code < next) {
            length = string_length[code];
            bytes = string_bytes[code];
        } else if (code == next && next != 0 && last.length < short_string) {
            bytes = last.bytes | ((last.bytes & 0xFF) << (8 * last.length));
            length = last.length + 1;
        }
        if (length - 1 < short_string && at + length <= end) {
            const std::uint64_t in_memory_order =
                std::endian::native == std::endian::little ? bytes : __builtin_bswap64(bytes);
            std::memcpy(out + at, &in_memory_order, sizeof in_memory_order);
            const auto first = static_cast<unsigned char>(bytes & 0xFF);
            if (next < table_size) {
                prefix[next] = old;
                suffix[next] = first;
                // The string before this one ends where this one starts.
                const CleanString before{last.bytes, static_cast<std::uint32_t>(at - last.length), last.length};
                store_entry(next, grown(before, first));
                if (++next == grow_at && next < table_size) {
                    ++width;
                    mask += static_cast<std::uint32_t>(next);
                    grow_at = static_cast<int>(mask) + 1;
                    last_bit = end_bit - static_cast<std::uint64_t>(width);
                }
            }
            old = code;
            last.bytes = bytes, last.length = length;
            at += length;
            continue;
        }
        save();
        const CodeResult result = other_code(code);
        if (result != CodeResult::more) return finish(result);
        load();
    }
    save();
    return finish(CodeResult::more);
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
        store_entry(code, {suffix[code], 0, 1});
    }
    // The clear and end codes never take the fast path.
    store_entry(clear, {0, 0, not_clean});
    store_entry(eoi, {0, 0, not_clean});
    stackp = stack;
    return true;
}

Decoded decode_lzw(std::uint64_t pixels)
{
    if (!start_lzw()) return {true, true, 0};
    fill = 0;
    limit = pixels;
    previous = {0, 0, not_clean};
    bits_held = 0;
    bool code_error = false;
    for (;;) {
        const int count = std::getc(infile);
        if (count <= 0) break;
        read_bytes(stream + carried, static_cast<std::size_t>(count));
        const CodeResult result = decode_block(count);
        if (result == CodeResult::error) code_error = true;
        if (result != CodeResult::more) break;
        if (fill >= limit) {
            std::fputs("raster full before eoi code\n", stderr);
            break;
        }
    }
    // Places never decoded hold index 0, including those a chunked copy touched.
    if (fill < limit) {
        const std::uint64_t rest = limit - fill;
        std::memset(raster + fill, 0, static_cast<std::size_t>(rest < copy_chunk ? rest : copy_chunk));
    }
    return {code_error, false, fill};
}

void warn_size(std::uint64_t written, std::uint64_t pixels)
{
    // Both counts reach 65535 x 65535, past a 32-bit long.
    std::fprintf(stderr, "warning: wrong rastersize: %lld bytes\n", static_cast<long long>(written));
    std::fprintf(stderr, "         instead of %lld bytes\n", static_cast<long long>(pixels));
}

// The raster's buffer has room for a bitmap's 8-byte header before the
// indexes, so that an image whose rows keep their order is converted in
// place and its buffer handed out as the result.
constexpr std::size_t header_bytes = 8;

// An image completed whose pixels are not converted yet: only the last one
// completed is returned, so an animation's earlier frames, which later ones
// replace, never pay the conversion. It is `bit`, whose header is written
// already; its indexes are its own pixels when the rows keep their order and
// an interlaced image's raster buffer apart from `bit` otherwise. The gray
// levels are those of the image's own colour map.
struct Pending {
    unsigned char *own_raster; // interlaced only
    unsigned char levels[256];
};
Pending pending;

// Raster rows in file order to bitmap rows; interlaced files store every
// eighth row from 0, every eighth from 4, every fourth from 2, then the odd
// rows.
void convert_pending()
{
    if (!bit) return;
    const unsigned char *const levels = pending.levels;
    const auto *header = reinterpret_cast<const unsigned char *>(bit);
    const int height = gray::read_le16(header + 2);
    const bool interlaced = pending.own_raster != nullptr;
    unsigned char *pixels = ibitmap_pixels(bit);
    const std::size_t row_bytes = gray::read_le16(header);
    const unsigned char *from = interlaced ? pending.own_raster + header_bytes : pixels;
    // Eight pixels at a time, gathered in a word and stored at once: one
    // store for eight table lookups.
    const auto convert_row = [&](int row) {
        unsigned char *to = pixels + static_cast<std::size_t>(row) * row_bytes;
        std::size_t column = 0;
        for (; column + 8 <= row_bytes; column += 8) {
            std::uint64_t word = 0;
            for (unsigned k = 0; k < 8; ++k) word |= std::uint64_t{levels[from[column + k]]} << (8 * k);
            if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
            std::memcpy(to + column, &word, sizeof word);
        }
        for (; column < row_bytes; ++column) to[column] = levels[from[column]];
        from += row_bytes;
    };
    if (!interlaced) {
        for (int row = 0; row < height; ++row) convert_row(row);
        return;
    }
    static constexpr int pass_start[4] = {0, 4, 2, 1};
    static constexpr int pass_step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = pass_start[pass]; row < height; row += pass_step[pass]) convert_row(row);
    std::free(pending.own_raster);
    pending.own_raster = nullptr;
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
    auto *block = static_cast<unsigned char *>(std::calloc(static_cast<std::size_t>(*bytes), 1));
    gray::advise_huge_pages(block, static_cast<std::size_t>(*bytes));
    return block;
}

// Makes a decoded image the result, replacing the earlier one; its pixels
// are converted when the file has been read. The result is allocated in any
// case, so that an image whose bitmap cannot be had fails as it would with a
// bitmap of its own. Without interlace that allocation goes back untouched
// and the raster, to be converted where it lies, becomes the result:
// untouched pages cost neither zeroing nor faults. An interlaced image keeps
// its raster until it is converted or replaced.
void complete_image(RasterPtr &block, std::uint64_t pixels, bool interlaced)
{
    std::free(pending.own_raster);
    pending.own_raster = nullptr;
    std::free(bit);
    bit = nullptr;
    const auto bytes = gray::checked_add(pixels, header_bytes);
    if (bytes) bit = static_cast<ibitmap *>(std::malloc(static_cast<std::size_t>(*bytes)));
    if (!bit) {
        std::fputs("not enough memory for image\n", stderr);
        return;
    }
    if (!interlaced) {
        std::free(bit);
        bit = reinterpret_cast<ibitmap *>(block.release());
    } else {
        gray::advise_huge_pages(bit, static_cast<std::size_t>(*bytes));
        pending.own_raster = block.release();
    }
    gray::set_gray_header(bit, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    for (int i = 0; i < 256; ++i) pending.levels[i] = gray_level(static_cast<unsigned char>(i));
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
    filename = path;
    FilePtr file(std::fopen(path, "rb"));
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
    convert_pending();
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
