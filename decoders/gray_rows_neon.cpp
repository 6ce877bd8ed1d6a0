// The row conversions in NEON, 16 pixels a step and the rest one by one.
//
// This file is built with NEON enabled while the rest of an ARM build may
// target the baseline processor, so it includes nothing that defines inline
// functions other files share: a copy built here could stand in for theirs.
//
// The gray formula, (306 R + 601 G + 117 B + 512) >> 10, in 16-bit lanes:
// 306 = 256 + 50 and 601 = 512 + 89, so the sum is 256 (R + 2G) + T + 512
// with T = 50 R + 89 G + 117 B, at most 65280. Dropping the low two bits
// first changes nothing in the result (256 (R + 2G) and 512 are multiples
// of 4), so gray = (64 (R + 2G) + (T >> 2) + 128) >> 8, every term below
// 65536: three multiply-accumulates, two adds, a shift-accumulate and one
// rounding narrow per 8 pixels.
#include "gray_rows_neon.h"

#include <arm_neon.h>

namespace gray::rows::neon {
namespace {

uint8x8_t gray_of_8(uint8x8_t red, uint8x8_t green, uint8x8_t blue)
{
    uint16x8_t t = vmull_u8(red, vdup_n_u8(50));
    t = vmlal_u8(t, green, vdup_n_u8(89));
    t = vmlal_u8(t, blue, vdup_n_u8(117));
    uint16x8_t u = vaddl_u8(red, green);
    u = vaddw_u8(u, green);
    const uint16x8_t sum = vsraq_n_u16(vshlq_n_u16(u, 6), t, 2);
    return vrshrn_n_u16(sum, 8);
}

uint8x16_t gray_of_16(uint8x16_t red, uint8x16_t green, uint8x16_t blue)
{
    return vcombine_u8(gray_of_8(vget_low_u8(red), vget_low_u8(green), vget_low_u8(blue)),
                       gray_of_8(vget_high_u8(red), vget_high_u8(green), vget_high_u8(blue)));
}

std::uint8_t gray_of_1(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint8_t>((306 * red + 601 * green + 117 * blue + 512) >> 10);
}

// Pixels of `bytes` samples with red at `r`, green at `g`, blue at `b`.
template <unsigned bytes, unsigned r, unsigned g, unsigned b>
void convert(const std::uint8_t *row, std::size_t count, std::uint8_t *out)
{
    std::size_t c = 0;
    for (; c + 16 <= count; c += 16) {
        if constexpr (bytes == 3) {
            const uint8x16x3_t p = vld3q_u8(row + 3 * c);
            vst1q_u8(out + c, gray_of_16(p.val[r], p.val[g], p.val[b]));
        } else {
            const uint8x16x4_t p = vld4q_u8(row + 4 * c);
            vst1q_u8(out + c, gray_of_16(p.val[r], p.val[g], p.val[b]));
        }
    }
    for (; c < count; ++c) {
        const std::uint8_t *pixel = row + bytes * c;
        out[c] = gray_of_1(pixel[r], pixel[g], pixel[b]);
    }
}

} // namespace

void bgr24(const std::uint8_t *row, std::size_t count, std::uint8_t *out) { convert<3, 2, 1, 0>(row, count, out); }
void bgrx32(const std::uint8_t *row, std::size_t count, std::uint8_t *out) { convert<4, 2, 1, 0>(row, count, out); }
void rgb24(const std::uint8_t *row, std::size_t count, std::uint8_t *out) { convert<3, 0, 1, 2>(row, count, out); }
void rgbx32(const std::uint8_t *row, std::size_t count, std::uint8_t *out) { convert<4, 0, 1, 2>(row, count, out); }

// A 256-entry table is eight tables of 32 bytes for vtbx, which leaves a
// lane alone when its index is past the table: each eighth of the indices
// finds its gray in one of the eight lookups.
void indexed8(const std::uint8_t *row, std::size_t count, std::uint8_t *out, const std::uint8_t *grays)
{
    uint8x8x4_t tables[8];
    for (int k = 0; k < 8; ++k) {
        const std::uint8_t *part = grays + 32 * k;
        tables[k] = {{vld1_u8(part), vld1_u8(part + 8), vld1_u8(part + 16), vld1_u8(part + 24)}};
    }
    const uint8x8_t step = vdup_n_u8(32);
    std::size_t c = 0;
    for (; c + 8 <= count; c += 8) {
        uint8x8_t index = vld1_u8(row + c);
        uint8x8_t result = vtbl4_u8(tables[0], index);
        for (int k = 1; k < 8; ++k) {
            index = vsub_u8(index, step);
            result = vtbx4_u8(result, tables[k], index);
        }
        vst1_u8(out + c, result);
    }
    for (; c < count; ++c) out[c] = grays[row[c]];
}

} // namespace gray::rows::neon
