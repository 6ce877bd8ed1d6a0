// The plain row conversions, and the choice between them and the NEON ones.
//
// The plain loops are written for the compiler's vectoriser (the module is
// built with a cost model that vectorises loops with an epilogue): on x86-64
// they become SSE2 code, on an ARM build for the baseline processor they
// stay scalar, which is why ARM has the forms of gray_rows_neon.cpp beside
// them, chosen at run time.
#include "gray_rows.h"

#include <atomic>

#include "helpers/bytes.h"
#include "helpers/gray.h"

#if defined(__ARM_FEATURE_SIMD32)
#include <arm_acle.h>
#endif

#include <cstring>

#if defined(__arm__)
#include <sys/auxv.h>

#include "gray_rows_neon.h"
#ifndef HWCAP_ARM_NEON
#define HWCAP_ARM_NEON 4096
#endif
#endif

namespace gray::rows {
namespace {

[[maybe_unused]] void bgr24(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    // A size_t index keeps the addresses affine, so the loop vectorises.
    for (std::size_t c = 0; c < count; ++c) out[c] = gray_of(row[3 * c + 2], row[3 * c + 1], row[3 * c]);
}

[[maybe_unused]] void rgb24(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    for (std::size_t c = 0; c < count; ++c) out[c] = gray_of(row[3 * c], row[3 * c + 1], row[3 * c + 2]);
}

// Whole 32-bit words, split by shifts: a form the compiler vectorises.
void bgrx32(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint32_t pixel = helpers::read_le32(row + 4 * c);
        out[c] = gray_of((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
    }
}

void rgbx32(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    for (std::size_t c = 0; c < count; ++c) {
        const std::uint32_t pixel = helpers::read_le32(row + 4 * c);
        out[c] = gray_of(pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF);
    }
}

void indexed8(const std::uint8_t *row, std::size_t count, std::uint8_t *out, IndexGrays grays)
{
    for (std::size_t c = 0; c < count; ++c) out[c] = grays[row[c]];
}

#if defined(__ARM_FEATURE_SIMD32) && defined(__ARM_FEATURE_DSP) && defined(__ARMEL__)
// Without NEON, 32-bit ARM still has halfword pairs in a register: uxtb16
// takes bytes 0 and 2 (or, rotated, 1 and 3) of a word as two halfwords,
// and the DSP multiply-accumulates weigh one halfword of each operand, or
// both at once (smlad). Four pixels of three bytes are three words, whose
// samples fall into six halfword pairs; each pixel's gray is then two or
// three multiply-accumulates on them, where the byte loop takes three loads
// and three multiplies a pixel.
template <unsigned red> // the byte of the pixel that holds red: 0 or 2
void three_bytes_simd32(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    constexpr std::int32_t first = red == 0 ? red_weight : blue_weight; // byte 0 of a pixel
    constexpr std::int32_t third = red == 0 ? blue_weight : red_weight; // byte 2
    constexpr std::int32_t outer = first | (third << 16), middle = green_weight, half = 512;
    // Bytes 0 and 2 of a word as halfwords, and bytes 1 and 3 (uxtb16's
    // rotated form, which the compiler does not make of a rotate).
    const auto evens = [](std::uint32_t word) { return static_cast<std::int32_t>(__uxtb16(word)); };
    const auto odds = [](std::uint32_t word) {
        std::uint32_t pair;
        asm("uxtb16 %0, %1, ror #8" : "=r"(pair) : "r"(word));
        return static_cast<std::int32_t>(pair);
    };
    const std::uint8_t *const end = row + 3 * (count & ~std::size_t{3});
    for (; row != end; row += 12, out += 4) {
        std::uint32_t w0 = 0, w1 = 0, w2 = 0;
        std::memcpy(&w0, row, 4);
        std::memcpy(&w1, row + 4, 4);
        std::memcpy(&w2, row + 8, 4);
        const std::int32_t x0 = evens(w0), x1 = odds(w0); // bytes 0, 2 and 1, 3
        const std::int32_t x2 = evens(w1), x3 = odds(w1); // 4, 6 and 5, 7
        const std::int32_t x4 = evens(w2), x5 = odds(w2); // 8, 10 and 9, 11
        const std::int32_t p0 = __smlabb(x1, middle, __smlad(x0, outer, half));
        const std::int32_t p1 = __smlabt(x3, outer, __smlabb(x2, middle, __smlatb(x1, outer, half)));
        const std::int32_t p2 = __smlabt(x4, outer, __smlatb(x3, middle, __smlatb(x2, outer, half)));
        const std::int32_t p3 = __smlatb(x4, middle, __smlad(x5, outer, half));
        const std::uint32_t grays = static_cast<std::uint32_t>(p0 >> 10) | static_cast<std::uint32_t>(p1 >> 10) << 8 |
                                    static_cast<std::uint32_t>(p2 >> 10) << 16 |
                                    static_cast<std::uint32_t>(p3 >> 10) << 24;
        std::memcpy(out, &grays, 4);
    }
    for (std::size_t c = 0; c < count % 4; ++c) {
        const std::uint8_t *pixel = row + 3 * c;
        out[c] = gray_of(pixel[red], pixel[1], pixel[2 - red]);
    }
}

void bgr24_simd32(const std::uint8_t *row, std::size_t count, std::uint8_t *out)
{
    three_bytes_simd32<2>(row, count, out);
}

void rgb24_simd32(const std::uint8_t *row, std::size_t count, std::uint8_t *out)
{
    three_bytes_simd32<0>(row, count, out);
}

constexpr Kernels plain{bgr24_simd32, bgrx32, rgb24_simd32, rgbx32, indexed8};
#else
constexpr Kernels plain{bgr24, bgrx32, rgb24, rgbx32, indexed8};
#endif

#if defined(__arm__)
constexpr Kernels vector{neon::bgr24, neon::bgrx32, neon::rgb24, neon::rgbx32, neon::indexed8};

bool processor_has_neon()
{
#if defined(__ARM_NEON)
    return true; // the whole build assumes it
#else
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
}
#endif

std::atomic<bool> vectors_allowed{true};

} // namespace

const Kernels &plain_kernels() { return plain; }

bool vector_kernels_in_use()
{
#if defined(__arm__)
    return vectors_allowed.load(std::memory_order_relaxed) && processor_has_neon();
#else
    return false;
#endif
}

const Kernels &kernels()
{
#if defined(__arm__)
    if (vector_kernels_in_use()) return vector;
#endif
    return plain;
}

bool pairs_pay(std::uint64_t pixels)
{
#if defined(__arm__) && defined(__ARMEL__)
    return pixels >= (std::uint64_t{1} << 17);
#else
    (void)pixels;
    return false;
#endif
}

// Entry (second << 8 | first) is gray(first) | gray(second) << 8: a row of
// 256 entries shares its second index, so it is 128 words of the first
// indices' gray pairs with one high byte of each half set.
void make_pair_grays(IndexGrays grays, std::uint16_t *pairs)
{
    std::uint32_t firsts[128];
    for (unsigned k = 0; k < 128; ++k) firsts[k] = grays[2 * k] | std::uint32_t{grays[2 * k + 1]} << 16;
    for (unsigned second = 0; second < 256; ++second) {
        const std::uint32_t high = (std::uint32_t{grays[second]} << 8) * 0x10001u;
        std::uint32_t words[128];
        for (unsigned k = 0; k < 128; ++k) words[k] = firsts[k] | high;
        std::memcpy(pairs + 256 * second, words, sizeof words);
    }
}

// Two indices are the halfword that names their pair of grays; a word of
// four indices gives one word of four grays (little-endian).
void indexed8_pairs(const std::uint8_t *row, std::size_t count, std::uint8_t *out, const std::uint16_t *pairs)
{
    std::size_t c = 0;
    for (; c + 8 <= count; c += 8) {
        std::uint32_t first = 0, second = 0;
        std::memcpy(&first, row + c, 4);
        std::memcpy(&second, row + c + 4, 4);
        first = pairs[first & 0xFFFF] | std::uint32_t{pairs[first >> 16]} << 16;
        second = pairs[second & 0xFFFF] | std::uint32_t{pairs[second >> 16]} << 16;
        std::memcpy(out + c, &first, 4);
        std::memcpy(out + c + 4, &second, 4);
    }
    for (; c < count; ++c) out[c] = static_cast<std::uint8_t>(pairs[row[c]]);
}

void allow_vector_kernels(bool allowed) { vectors_allowed.store(allowed, std::memory_order_relaxed); }

} // namespace gray::rows
