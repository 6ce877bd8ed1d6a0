// The row conversions of the BMP and TIFF decoders: each form (the plain
// loops, and the NEON ones on an ARM processor that has NEON) against the
// gray formula over colours chosen to reach every carry of the vector
// arithmetic and every tail length, and whole decodes with the vector forms
// turned off giving the same bitmaps as with them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(__arm__)
#include <sys/auxv.h>
#endif

#include "bmp_writer.h"
#include "gray_rows.h"
#include "graydecoders.h"
#include "owned_bitmap.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace rows = gray::rows;

std::uint8_t formula(unsigned red, unsigned green, unsigned blue)
{
    return static_cast<std::uint8_t>((306 * red + 601 * green + 117 * blue + 512) >> 10);
}

// Every red and green, with blues that include both ends and the middle.
struct Colours {
    Bytes red, green, blue;
};

Colours colour_table()
{
    Colours colours;
    for (const unsigned blue : {0u, 1u, 2u, 127u, 128u, 200u, 254u, 255u})
        for (unsigned red = 0; red < 256; ++red)
            for (unsigned green = 0; green < 256; ++green) {
                colours.red.push_back(static_cast<std::uint8_t>(red));
                colours.green.push_back(static_cast<std::uint8_t>(green));
                colours.blue.push_back(static_cast<std::uint8_t>(blue));
            }
    return colours;
}

using Convert = void (*)(const std::uint8_t *, std::size_t, std::uint8_t *);

struct Form {
    const char *name;
    unsigned bytes;            // a pixel
    unsigned red, green, blue; // their places in the pixel
    Convert rows::Kernels::*kernel;
};

const Form forms[] = {
    {"bgr24", 3, 2, 1, 0, &rows::Kernels::bgr24},
    {"bgrx32", 4, 2, 1, 0, &rows::Kernels::bgrx32},
    {"rgb24", 3, 0, 1, 2, &rows::Kernels::rgb24},
    {"rgbx32", 4, 0, 1, 2, &rows::Kernels::rgbx32},
};

// The kernel sets to check: the plain one always, the chosen one too when
// it differs.
std::vector<const rows::Kernels *> kernel_sets()
{
    std::vector<const rows::Kernels *> sets{&rows::plain_kernels()};
    if (&rows::kernels() != &rows::plain_kernels()) sets.push_back(&rows::kernels());
    return sets;
}

TEST(GrayRows, EveryFormGivesTheFormulaOfEveryColour)
{
    const Colours colours = colour_table();
    const std::size_t count = colours.red.size();
    Bytes expected(count);
    for (std::size_t k = 0; k < count; ++k) expected[k] = formula(colours.red[k], colours.green[k], colours.blue[k]);
    for (const rows::Kernels *set : kernel_sets()) {
        for (const Form &form : forms) {
            SCOPED_TRACE(std::string(form.name) + (set == &rows::plain_kernels() ? " plain" : " vector"));
            Bytes row(count * form.bytes, 0x5A);
            for (std::size_t k = 0; k < count; ++k) {
                row[k * form.bytes + form.red] = colours.red[k];
                row[k * form.bytes + form.green] = colours.green[k];
                row[k * form.bytes + form.blue] = colours.blue[k];
            }
            Bytes out(count);
            (set->*form.kernel)(row.data(), count, out.data());
            EXPECT_EQ(out, expected);
        }
    }
}

// Short rows and odd lengths: the step of 16 pixels, its tail, and nothing
// written past the count.
TEST(GrayRows, EveryLengthConvertsExactlyItsPixels)
{
    for (const rows::Kernels *set : kernel_sets()) {
        std::uint8_t grays[256];
        for (int k = 0; k < 256; ++k) grays[k] = static_cast<std::uint8_t>(255 - k * 3);
        for (std::size_t count = 0; count <= 40; ++count) {
            SCOPED_TRACE(count);
            Bytes row(count * 4);
            for (std::size_t k = 0; k < row.size(); ++k) row[k] = static_cast<std::uint8_t>(k * 37 + 11);
            for (const Form &form : forms) {
                Bytes out(count + 1, 0xEE);
                (set->*form.kernel)(row.data(), count, out.data());
                for (std::size_t k = 0; k < count; ++k) {
                    const std::uint8_t *pixel = row.data() + k * form.bytes;
                    ASSERT_EQ(out[k], formula(pixel[form.red], pixel[form.green], pixel[form.blue])) << form.name;
                }
                EXPECT_EQ(out[count], 0xEE) << form.name;
            }
            Bytes out(count + 1, 0xEE);
            set->indexed8(row.data(), count, out.data(), grays);
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(out[k], grays[row[k]]) << "indexed8";
            EXPECT_EQ(out[count], 0xEE) << "indexed8";
        }
    }
}

TEST(GrayRows, EveryIndexFindsItsGray)
{
    std::uint8_t grays[256];
    for (int k = 0; k < 256; ++k) grays[k] = static_cast<std::uint8_t>((k * 97 + 13) & 0xFF);
    Bytes row(256 * 3);
    for (std::size_t k = 0; k < row.size(); ++k) row[k] = static_cast<std::uint8_t>(k * 7); // every value
    for (const rows::Kernels *set : kernel_sets()) {
        Bytes out(row.size());
        set->indexed8(row.data(), row.size(), out.data(), grays);
        for (std::size_t k = 0; k < row.size(); ++k) ASSERT_EQ(out[k], grays[row[k]]) << k;
    }
}

// The table of index pairs gives each index its gray, whatever the length
// and wherever the row starts (the words read need no alignment).
TEST(GrayRows, PairsOfIndicesFindTheirGrays)
{
    std::uint8_t grays[256];
    for (int k = 0; k < 256; ++k) grays[k] = static_cast<std::uint8_t>((k * 151 + 7) & 0xFF);
    std::vector<std::uint16_t> pairs(rows::pair_entries);
    rows::make_pair_grays(grays, pairs.data());
    Bytes row(65536 * 2 + 3);
    for (std::size_t k = 0; k + 1 < row.size(); k += 2) {
        row[k] = static_cast<std::uint8_t>(k / 2);       // every pair of indices
        row[k + 1] = static_cast<std::uint8_t>(k / 512); // once
    }
    for (const std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                        std::size_t{17}, row.size() - 3}) {
            SCOPED_TRACE("start " + std::to_string(start) + ", count " + std::to_string(count));
            Bytes out(count + 1, 0xEE);
            rows::indexed8_pairs(row.data() + start, count, out.data(), pairs.data());
            for (std::size_t k = 0; k < count; ++k) ASSERT_EQ(out[k], grays[row[start + k]]) << k;
            EXPECT_EQ(out[count], 0xEE);
        }
    }
}

// The choice follows the processor: NEON where the kernel reports it, on
// ARM; none elsewhere; and none once turned off.
TEST(GrayRows, VectorFormsAreChosenFromTheProcessor)
{
#if defined(__arm__)
    const bool neon = (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#else
    const bool neon = false;
#endif
    EXPECT_EQ(rows::vector_kernels_in_use(), neon);
    EXPECT_EQ(&rows::kernels() != &rows::plain_kernels(), neon);
    rows::allow_vector_kernels(false);
    EXPECT_FALSE(rows::vector_kernels_in_use());
    EXPECT_EQ(&rows::kernels(), &rows::plain_kernels());
    rows::allow_vector_kernels(true);
    EXPECT_EQ(rows::vector_kernels_in_use(), neon);
}

// ---- Whole decodes with and without the vector forms ---------------------------

// A bottom-up picture of width x height; `expected` gets its grays, top
// row first, from the bytes as stored (blue, green, red; or an index into a
// gray palette whose entry k is gray k).
Bytes bmp(std::int16_t bits, std::int32_t width, std::int32_t height, Bytes &expected)
{
    bmp_writer::BmpFile file;
    file.width = width, file.height = height, file.bits = bits;
    if (bits == 8) file.palette = bmp_writer::gray_palette(256, 1);
    std::vector<std::vector<std::uint32_t>> stored(static_cast<std::size_t>(height),
                                                   std::vector<std::uint32_t>(static_cast<std::size_t>(width)));
    for (std::size_t y = 0; y < stored.size(); ++y)
        for (std::size_t x = 0; x < stored[y].size(); ++x) {
            const std::uint32_t value = static_cast<std::uint32_t>(x * 2654435761u ^ (y * 40503u));
            stored[y][x] = bits == 8 ? value & 0xFF : value & 0xFFFFFF;
        }
    file.pixel_data = bmp_writer::pack_rows(bits, static_cast<std::uint32_t>(width), stored);
    const std::size_t row_size = (std::size_t(width) * std::size_t(bits) + 31) / 32 * 4;
    expected.clear();
    for (std::int32_t r = 0; r < height; ++r)
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t *pixel =
                file.pixel_data.data() + std::size_t(height - 1 - r) * row_size + std::size_t(x * (bits / 8));
            expected.push_back(bits == 8 ? pixel[0] : formula(pixel[2], pixel[1], pixel[0]));
        }
    return bmp_writer::build(file);
}

Bytes pixels_of(Bytes bytes)
{
    gray_status status = GRAY_BAD_DATA;
    const fixtures::OwnedBitmap bitmap(dib_to_gray_from_memory(bytes.data(), bytes.size(), nullptr, &status));
    if (!bitmap) return {};
    const std::uint8_t *first = ibitmap_const_pixels(bitmap.get());
    return {first, first + std::size_t{bitmap->width} * bitmap->height};
}

TEST(GrayRows, BmpDecodesGiveTheFormulaWithAndWithoutVectors)
{
    struct Case {
        const char *name;
        std::int16_t bits;
    };
    struct Size {
        std::int32_t width, height;
    };
    // The large picture is one where index pairs pay, where they do.
    for (const Size size : {Size{37, 5}, Size{512, 257}})
        for (const Case row : {Case{"24-bit", 24}, Case{"32-bit", 32}, Case{"8-bit", 8}}) {
            SCOPED_TRACE(std::string(row.name) + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            Bytes expected;
            const Bytes file = bmp(row.bits, size.width, size.height, expected);
            EXPECT_EQ(pixels_of(file), expected) << "the processor's choice";
            rows::allow_vector_kernels(false);
            EXPECT_EQ(pixels_of(file), expected) << "plain";
            rows::allow_vector_kernels(true);
        }
}

} // namespace
