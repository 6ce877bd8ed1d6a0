// The LZW code stream of a GIF image (see lzw_codes.h). The fast loop,
// decode_codes, takes the common code on local copies of the stream's
// state; everything else goes through other_code.
#include "lzw_codes.h"

#include <bit>
#include <cstring>

namespace gray::lzw {

namespace {

constexpr std::uint32_t not_clean = 0x8000; // see CleanString
constexpr std::size_t copy_chunk = 16;      // clean strings are copied in chunks this big

constexpr std::uint32_t head_of(std::uint32_t length, unsigned char first)
{
    return length | std::uint32_t{first} << 16;
}
constexpr std::uint32_t length_of(std::uint32_t head) { return head & 0xFFFF; }
constexpr unsigned char first_of(std::uint32_t head) { return static_cast<unsigned char>(head >> 16); }

constexpr std::uint32_t short_string = 8; // strings this long go out in one store

// Bit and raster places in the fast loop: the processor's word, which holds
// every one (32 bits on the device's processor; a 64-bit one indexes memory
// with 64-bit values without widening them).
using Place = std::uintptr_t;

// The string `old` followed by the byte of gray level `level`.
inline CleanString grown(const CleanString &old, unsigned char level)
{
    return {old.bytes.with(old.length, level), old.start, old.length + 1, old.first};
}

} // namespace

void CodeStream::store_entry(int code, const CleanString &string)
{
    strings[code] = {string.bytes, head_of(string.length, string.first), string.start};
}
CleanString CodeStream::entry(int code) const
{
    const StringEntry &place = strings[code];
    return {place.bytes, place.start, length_of(place.head), first_of(place.head)};
}

namespace {

inline std::uint32_t load_le32(const unsigned char *bytes)
{
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return std::endian::native == std::endian::little ? value : __builtin_bswap32(value);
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

} // namespace

// Writes the part of `bytes` that lies before the raster's end, then counts
// them all.
void CodeStream::put_clipped(const unsigned char *bytes, std::size_t length)
{
    if (fill < limit) {
        const std::uint64_t room = limit - fill;
        std::memcpy(raster + fill, bytes, static_cast<std::size_t>(length < room ? length : room));
    }
    fill += length;
}

// Writes a clean string at the fill position.
void CodeStream::put_clean(const CleanString &string)
{
    unsigned char bytes[table_size];
    if (string.length <= short_string) {
        for (std::uint32_t i = 0; i < string.length; ++i) bytes[i] = string.bytes.at(i);
    } else if (fill < limit) {
        std::memcpy(bytes, raster + string.start, string.length);
    }
    put_clipped(bytes, string.length);
}

// Unwinds `code` through the tables onto `stack` as the format's reference
// decoders do, pushing `firstchar` first for the code not yet in the table.
// False when the string would need more than the stack's 4096 places, which
// is also how a looping chain ends.
bool CodeStream::unwind(int code, bool code_is_avail)
{
    stackp = stack;
    unsigned char *const stack_end = stack + table_size;
    if (code_is_avail) {
        *stackp++ = firstchar;
        code = oldcode;
    }
    while (code > clear) {
        if (stackp == stack_end) return false;
        *stackp++ = suffix_of(code);
        code = prefix_of(code);
    }
    if (stackp == stack_end) return false;
    firstchar = suffix_of(code);
    *stackp++ = firstchar;
    return true;
}

void CodeStream::pop_stack()
{
    unsigned char bytes[table_size];
    const std::size_t length = static_cast<std::size_t>(stackp - stack);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = levels[stackp[-1 - static_cast<std::ptrdiff_t>(i)]];
    put_clipped(bytes, length);
}

void CodeStream::reset_codes()
{
    codesize = datasize + 1;
    codemask = (1 << codesize) - 1;
    avail = clear + 2;
    oldcode = -1;
}

// Adds the entry for `oldcode` followed by `firstchar` while there is room;
// a full table stays as it is. It is clean when `oldcode`'s string was.
void CodeStream::add_entry()
{
    if (avail >= table_size) return;
    links[avail] = link(oldcode, firstchar);
    store_entry(avail, grown(previous, levels[firstchar]));
    ++avail;
    if ((avail & codemask) == 0 && avail < table_size) {
        ++codesize;
        codemask += avail;
    }
}

// The first code of a table generation: its suffix byte alone. Only a literal
// gives a clean string; a stale table place does not.
void CodeStream::first_code(int code)
{
    const unsigned char level = levels[suffix_of(code)];
    firstchar = static_cast<unsigned char>(code & 0xFF);
    previous = {StringBytes::of(level), static_cast<std::uint32_t>(fill), code < clear ? 1u : not_clean, firstchar};
    put_clipped(&level, 1);
    oldcode = code;
}

// A clean string: out, then the table entry for the string before it.
void CodeStream::clean_code(int code, const CleanString &string)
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
void CodeStream::repeat_previous(int code)
{
    const CleanString old = previous;
    const unsigned char first = old.bytes.first(); // its gray level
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
CodeResult CodeStream::unclean_code(int code, bool is_avail)
{
    if (!unwind(code, is_avail)) {
        fault_ = Fault::string_too_long, fault_code_ = code, fault_avail_ = avail;
        return CodeResult::error;
    }
    add_entry();
    oldcode = code;
    previous = {StringBytes{}, 0, not_clean, 0};
    pop_stack();
    return CodeResult::more;
}

// Every code that the fast loop does not take: end, clear, the first code
// of a generation, codes beyond the table, the code not yet in it, codes
// whose strings are not clean, long strings and strings reaching the
// raster's end.
CodeResult CodeStream::other_code(int code)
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
        fault_ = Fault::code_too_large, fault_code_ = code, fault_avail_ = avail;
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
// the stream's state. Locally `next` is `avail` while there is a previous code
// and 0 right after a clear code, so that first codes always go to
// other_code. Inlined only into the decode_block functions below, so that
// the loop has the registers to itself.
//
// The loop's state fits the processor's word: bit places within the buffer
// (at most 8 × 257) and raster places (width × height < 2^32; `at` only
// moves while it is before `short_end`) are Places, widths, codes and heads
// 32-bit, the string bytes StringBytes. A code of up to 12 bits at a bit
// offset of at most 7 lies within one 32-bit load.
//
// With a minimum code size of 0 or 1 the mask grows past the code width
// (with 1: 3, then 11 once `avail` is 8, 27 at 16), so that it reaches bits
// of the next code. A bit accumulator fed a byte at a time holds those bits
// only once their byte has been read, which is when the code's own last bit
// has: `short_masks` keeps the bits of the bytes up to that one.
template <bool short_masks> [[gnu::always_inline]] inline CodeResult CodeStream::decode_codes(int count)
{
    const Place end_bit = 8 * (static_cast<Place>(carried) + static_cast<Place>(count));
    Place bit = 8 * static_cast<Place>(carried) - static_cast<Place>(bits_held);
    std::uint32_t width, next, old, mask;
    Place last_bit; // the last bit where a whole code starts
    Place at;       // the fill position while it is before short_end
    // The last string: its bytes and head (a clean string's start is where
    // `at` was before it).
    StringBytes last_bytes;
    std::uint32_t last_head;
    unsigned char *const out = raster;
    const Place fits_before = short_end;
    const auto save = [&] {
        codesize = static_cast<int>(width), codemask = static_cast<int>(mask), oldcode = static_cast<int>(old);
        if (oldcode >= 0) avail = static_cast<int>(next);
        if (fill < fits_before) fill = at;
        const std::uint32_t length = length_of(last_head);
        previous = {last_bytes, previous.start, length, first_of(last_head)};
        if (length < not_clean) {
            previous.start = static_cast<std::uint32_t>(fill - length);
            firstchar = first_of(last_head);
        }
    };
    const auto load = [&] {
        width = static_cast<std::uint32_t>(codesize), mask = static_cast<std::uint32_t>(codemask);
        old = static_cast<std::uint32_t>(oldcode);
        next = oldcode >= 0 ? static_cast<std::uint32_t>(avail) : 0;
        last_bit = end_bit - width;
        at = fill < fits_before ? static_cast<Place>(fill) : fits_before;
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
        std::uint32_t code = (load_le32(stream + (bit >> 3)) >> (bit & 7)) & mask;
        if constexpr (short_masks) {
            const auto held = static_cast<std::uint32_t>(8 * ((bit + width + 7) >> 3) - bit);
            code &= (std::uint32_t{1} << held) - 1;
        }
        bit += width;
        // The string of a code in the table, or of the code not yet in it:
        // the last string and its own first byte.
        StringBytes bytes;
        std::uint32_t head;
        const std::uint32_t last_length = length_of(last_head);
        if (code < next) [[likely]] {
            bytes = strings[code].bytes;
            head = strings[code].head;
        } else if (code == next && next != 0 && last_length < short_string) {
            bytes = last_bytes.with(last_length, last_bytes.first());
            head = last_head + 1;
        } else {
            bytes = StringBytes{}, head = 0;
        }
        const std::uint32_t length = length_of(head);
        if (length - 1 < short_string && at < fits_before) [[likely]] {
            bytes.store(out + at);
            // The entry for the last string and this one's first byte (the
            // last string ends where this one starts); with the table full,
            // in the spare place after it.
            links[next] = old | (head & 0xFF0000);
            strings[next] = {last_bytes.with(last_length, bytes.first()), last_head + 1,
                             static_cast<std::uint32_t>(at - last_length)};
            // As add_entry: the width grows when `avail` has no bit of the
            // mask in common with it. Unless the minimum code size is 0 or
            // 1 the mask is 2 to the width minus 1, and that is when `next`
            // passes it.
            ++next;
            if (short_masks ? (next & mask) == 0 || next > table_size : next > mask) [[unlikely]] {
                if (next > table_size) {
                    next = table_size; // full: it stays so
                } else if (next < table_size && (next & mask) == 0) {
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

[[gnu::noinline]] CodeResult CodeStream::decode_plain(int count) { return decode_codes<false>(count); }
[[gnu::noinline]] CodeResult CodeStream::decode_short_masks(int count) { return decode_codes<true>(count); }

#if defined(__x86_64__) && defined(__GNUC__)
// The same loop where the processor has BMI2: shifts by a register count
// are one instruction (shrx, shlx) instead of three.
[[gnu::noinline, gnu::target("bmi,bmi2")]] CodeResult CodeStream::decode_bmi2(int count)
{
    return decode_codes<false>(count);
}
#endif

CodeStream::BlockDecoder CodeStream::block_decoder() const
{
    if (datasize <= 1) return &CodeStream::decode_short_masks;
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("bmi2")) return &CodeStream::decode_bmi2;
#endif
    return &CodeStream::decode_plain;
}

void CodeStream::start(int size, const unsigned char (&colour_levels)[256], unsigned char *into, std::uint64_t bytes)
{
    std::memcpy(levels, colour_levels, sizeof levels);
    raster = into;
    fill = 0;
    limit = bytes;
    short_end = bytes >= short_string ? static_cast<std::uint32_t>(bytes - short_string + 1) : 0;
    previous = {StringBytes{}, 0, not_clean, 0};
    bits_held = 0;
    fault_ = Fault::none, fault_code_ = 0, fault_avail_ = 0;
    datasize = size;
    clear = 1 << datasize;
    eoi = clear + 1;
    reset_codes();
    for (int code = 0; code < clear; ++code) {
        const auto index = static_cast<unsigned char>(code & 0xFF);
        links[code] = link(0, index);
        store_entry(code, {StringBytes::of(levels[index]), 0, 1, index});
    }
    // The clear and end codes never take the fast path.
    store_entry(clear, {StringBytes{}, 0, not_clean, 0});
    store_entry(eoi, {StringBytes{}, 0, not_clean, 0});
    stackp = stack;
    decoder = block_decoder();
}

void CodeStream::fill_rest()
{
    if (fill < limit) std::memset(raster + fill, levels[0], static_cast<std::size_t>(limit - fill));
}

} // namespace gray::lzw
