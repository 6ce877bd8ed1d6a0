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

#if defined(__arm__)
#include <sys/auxv.h>

#include "gray_rows_neon.h"
#ifndef HWCAP_ARM_NEON
#define HWCAP_ARM_NEON 4096
#endif
#endif

namespace gray::rows {
namespace {

void bgr24(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
{
    // A size_t index keeps the addresses affine, so the loop vectorises.
    for (std::size_t c = 0; c < count; ++c) out[c] = gray_of(row[3 * c + 2], row[3 * c + 1], row[3 * c]);
}

void rgb24(const std::uint8_t *__restrict row, std::size_t count, std::uint8_t *__restrict out)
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

constexpr Kernels plain{bgr24, bgrx32, rgb24, rgbx32, indexed8};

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

void allow_vector_kernels(bool allowed) { vectors_allowed.store(allowed, std::memory_order_relaxed); }

} // namespace gray::rows
