// The TIFF decoder over the shared corpus: every file decodes to what
// libtiff's raster gives through the gray formula, or is refused; and where
// the corpus holds a reference picture, our grays are the formula of the
// reference's colours, apart from the listed files where they cannot be.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "corpus.h"
#include "graydecoders.h"
#include "helpers/owners_tiff.h"
#include "owned_bitmap.h"
#include "png_reader.h"

// On some broken files (pillow/libtiff_segfault.tif) libtiff asks the
// allocator for hundreds of gigabytes and copes with the null answer; under
// AddressSanitizer that answer has to be allowed instead of ending the run.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

namespace fs = std::filesystem;

using Bitmap = fixtures::OwnedBitmap;

// The weights add up to 1024, so the shift by 10 divides by their sum and the 512 rounds to the
// nearest gray. White gives 255 * 1024 + 512 = 261632, which shifts down to 255; pure red gives
// 78030 + 512 = 78542, which shifts down to 76.
std::uint8_t formula(unsigned r, unsigned g, unsigned b)
{
    return static_cast<std::uint8_t>((306 * r + 601 * g + 117 * b + 512) >> 10);
}

struct Reference {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> grays;
};

// The grays are appended to out, so the caller has to pass a fresh Reference. When the PNG cannot
// be read the result is false and out is left as it was.
bool read_reference(const fs::path &path, Reference &out)
{
    const auto png = fixtures::read_png(path, fixtures::PngLayout::rgb);
    if (!png) return false;
    out.width = png->width;
    out.height = png->height;
    // Three samples make one pixel. The bound index + 2 keeps the last read inside the vector even
    // if the count were not a multiple of three.
    for (std::size_t index = 0; index + 2 < png->samples.size(); index += 3)
        out.grays.push_back(formula(png->samples[index], png->samples[index + 1], png->samples[index + 2]));
    return true;
}

// libtiff's own raster of the file through the formula; empty when libtiff
// cannot give one.
std::vector<std::uint8_t> libtiff_grays(const fs::path &path, std::uint32_t width, std::uint32_t height)
{
    const owned::Tiff tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) return {};
    // The width is widened before the multiplication, so the product is formed in std::size_t and
    // not in 32 bits.
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // libtiff's plain raster starts at the bottom row, so the top-left orientation is asked for to
    // match the bitmap's row order. The final 0 tells libtiff to go on after a read error; the
    // result still has to be 1 for the raster to count.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) return {};
    std::vector<std::uint8_t> grays;
    grays.reserve(raster.size());
    // A raster word holds red in its lowest byte, then green, then blue. The top byte is alpha and
    // takes no part in the gray.
    for (const std::uint32_t value : raster)
        grays.push_back(formula(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF));
    return grays;
}

// The pixels are copied as one block of width * height bytes, which is right only when rows have
// no padding, that is when scanline equals width.
std::vector<std::uint8_t> pixels_of(const ibitmap &bitmap)
{
    const auto *first = ibitmap_const_pixels(&bitmap);
    return {first, first + std::size_t{bitmap.width} * bitmap.height};
}

// The comparison is case-sensitive, so a file ending in .TIF is passed over by the corpus walk.
bool is_tiff_name(const fs::path &path)
{
    const std::string extension = path.extension().string();
    return extension == ".tif" || extension == ".tiff";
}

class TaggedToGrayCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Many corpus files are broken on purpose; libtiff's complaints
        // about them are expected.
        TIFFSetErrorHandler(nullptr);
        // libtiff keeps its handlers for the whole process, so setting them once before the suite
        // covers its tests, and they stay null afterwards.
        TIFFSetWarningHandler(nullptr);
    }
};

TEST_F(TaggedToGrayCorpus, EveryFileDecodesLikeLibtiffsRasterOrIsRefused)
{
    REQUIRE_CORPUS("tiff");
    int decoded = 0, refused = 0;
    for (const auto &entry : fs::recursive_directory_iterator(corpus::root() / "tiff")) {
        if (!entry.is_regular_file() || !is_tiff_name(entry.path())) continue;
        SCOPED_TRACE(entry.path().string());
        const Bitmap bitmap(tagged_to_gray(entry.path().c_str()));
        // A refusal is counted, not failed, because the corpus holds broken files. The floor on
        // the decoded count after the loop keeps a decoder that refuses too much from passing.
        if (!bitmap) {
            ++refused;
            continue;
        }
        ++decoded;
        ASSERT_EQ(bitmap->depth, 8);
        // pixels_of relies on this equality, so it is asserted before the pixels are compared. A
        // failed assertion ends the walk, not just this file's turn.
        ASSERT_EQ(bitmap->scanline, bitmap->width);
        // libtiff_grays is empty when libtiff cannot give a raster, so a bitmap with pixels
        // decoded from such a file fails here: the decoder may not accept what libtiff's reader
        // refuses.
        EXPECT_EQ(pixels_of(*bitmap), libtiff_grays(entry.path(), bitmap->width, bitmap->height));
    }
    std::printf("corpus tiff: %d decoded, %d refused\n", decoded, refused);
    EXPECT_GT(decoded, 200);
}

struct RefusedFile {
    const char *tiff;
    const char *why;
};

TEST_F(TaggedToGrayCorpus, FilesBeyondTheBitmapRecordOrBrokenAreRefused)
{
    REQUIRE_CORPUS("tiff");
    // The rows fail for different reasons. The height 65537 would become 1 in 16 bits. 32800 x
    // 65527 fits 16 bits on both sides, but its raster at 4 bytes a pixel takes 8597142400 bytes,
    // about twice what 32 bits can count.
    const RefusedFile cases[] = {
        {"image-tiff/images/big_g4.tif", "1 x 65537: libtiff reads it, the 16-bit height cannot hold it"},
        {"gdk-pixbuf/test-images/fail/bug784903-overflow-dimensions.tiff", "32800 x 65527: raster beyond 32 bits"},
        {"gdk-pixbuf/test-images/fail/bug780269.tif", "width 2^30"},
        {"pillow/libtiff_segfault.tif", "65535 x 900 with strips libtiff cannot allocate"},
        {"golang-x-image/tiff-testdata/0x0.tiff", "no pixels: libtiff refuses the directory"},
        {"golang-x-image/tiff-testdata/1x0.tiff", "no pixels: libtiff refuses the directory"},
        {"pillow/seek_too_large.tif", "no directory where the header says"},
    };
    const fs::path root = corpus::root() / "tiff";
    for (const auto &row : cases) {
        SCOPED_TRACE(std::string(row.tiff) + ": " + row.why);
        // The result is wrapped in an owner even though null is expected, so a bitmap returned by
        // mistake is still released at the end of the statement.
        EXPECT_EQ(Bitmap(tagged_to_gray((root / row.tiff).c_str())), nullptr);
    }
}

// How a file's grays relate to its reference picture.
enum class Expect {
    exact,   // every gray equals the formula of the reference's colour
    close,   // no gray further than `tolerance` from it (reason given)
    refused, // the decoder gives null (reason given)
};

// The defaults make a row of two names demand equal grays. The tolerance is read only for close
// rows. The reason must stay a string, empty when there is none, because the test looks at its
// first character.
struct ReferenceCase {
    const char *tiff;
    const char *png;
    Expect expect = Expect::exact;
    int tolerance = 0;
    const char *why = "";
};

// Both paths start at the corpus's tiff folder, and many TIFFs share one PNG because they store
// the same picture in different ways. The bounds for few gray levels follow from the step: 2 bits
// give 0, 85, 170 and 255, so the nearest level is up to 42.5 away and the bound is 43. With 4
// bits the step is 17, half of it 8.5, and the bound of 10 leaves a little for the other weights.
const ReferenceCase reference_cases[] = {
    {"wuffs/bricks-color.tiff", "wuffs/bricks-color.png"},
    {"wuffs/bricks-gray.tiff", "wuffs/bricks-gray.png"},
    {"wuffs/harvesters.tiff", "wuffs/harvesters.png"},
    {"wuffs/hat.tiff", "wuffs/hat.png"},
    {"wuffs/hibiscus.primitive.tiff", "wuffs/hibiscus.primitive.png"},
    {"wuffs/hibiscus.regular.tiff", "wuffs/hibiscus.regular.png"},
    {"wuffs/hippopotamus.tiff", "wuffs/hippopotamus.regular.png"},
    {"wuffs/pjw-thumbnail.tiff", "wuffs/pjw-thumbnail.png"},
    {"image-rs/images/testsuite/fax4.tiff", "image-rs/reference/testsuite/fax4.tiff.png"},
    {"image-rs/images/testsuite/hpredict.tiff", "image-rs/reference/testsuite/hpredict.tiff.png"},
    {"image-rs/images/testsuite/hpredict_packbits.tiff", "image-rs/reference/testsuite/hpredict_packbits.tiff.png"},
    {"image-rs/images/testsuite/l1.tiff", "image-rs/reference/testsuite/l1.tiff.png"},
    {"image-rs/images/testsuite/mandrill.tiff", "image-rs/reference/testsuite/mandrill.tiff.png"},
    {"image-rs/images/testsuite/planar.tiff", "image-rs/reference/testsuite/planar.tiff.png"},
    {"image-rs/images/testsuite/rgb32f_bw.tiff", "image-rs/reference/testsuite/rgb32f_bw.tiff.png", Expect::refused, 0,
     "32-bit float samples: libtiff's RGBA reader has no conversion for them"},
    {"image-rs/images/testsuite/rgb32f_color.tiff", "image-rs/reference/testsuite/rgb32f_color.tiff.png",
     Expect::refused, 0, "32-bit float samples: libtiff's RGBA reader has no conversion for them"},
    {"golang-x-image/video-001.tiff", "golang-x-image/video-001.png"},
    {"golang-x-image/video-001-uncompressed.tiff", "golang-x-image/video-001.png"},
    {"golang-x-image/video-001-strip-64.tiff", "golang-x-image/video-001.png"},
    {"golang-x-image/video-001-tile-64x64.tiff", "golang-x-image/video-001.png"},
    {"golang-x-image/video-001-16bit.tiff", "golang-x-image/video-001.png"},
    {"golang-x-image/video-001-gray.tiff", "golang-x-image/video-001.png", Expect::close, 1,
     "stored already gray, made from the colours by other weights; the two roundings differ by one"},
    {"golang-x-image/video-001-gray-16bit.tiff", "golang-x-image/video-001.png", Expect::close, 1,
     "stored already gray, made from the colours by other weights; the two roundings differ by one"},
    {"golang-x-image/video-001-paletted.tiff", "golang-x-image/video-001.png", Expect::close, 32,
     "the colours were reduced to a palette; the reference keeps the full colours"},
    {"golang-x-image/bw-uncompressed.tiff", "golang-x-image/bw-gopher.png"},
    {"golang-x-image/bw-packbits.tiff", "golang-x-image/bw-gopher.png"},
    {"golang-x-image/bw-deflate.tiff", "golang-x-image/bw-gopher.png"},
    {"golang-x-image/bw-gopher_ccittGroup3.tiff", "golang-x-image/bw-gopher.png"},
    {"golang-x-image/bw-gopher_ccittGroup4.tiff", "golang-x-image/bw-gopher.png"},
    {"golang-x-image/blue-purple-pink.lzwcompressed.tiff", "golang-x-image/blue-purple-pink.png"},
    {"pillow/g4-fillorder-test.tif", "pillow/g4-fillorder-test.png"},
    {"pillow/hopper.tif", "pillow/hopper.png"},
    {"pillow/hopper_lzw.tif", "pillow/hopper.png"},
    {"pillow/hopper_lzma.tif", "pillow/hopper.png"},
    {"pillow/hopper_bigtiff.tif", "pillow/hopper.png"},
    {"pillow/hopper.iccprofile.tif", "pillow/hopper.png"},
    {"pillow/hopper.iccprofile_binary.tif", "pillow/hopper.png"},
    {"pillow/hopper_float_dpi_2.tif", "pillow/hopper.png"},
    {"pillow/hopper_float_dpi_3.tif", "pillow/hopper.png"},
    {"pillow/hopper_float_dpi_None.tif", "pillow/hopper.png"},
    {"pillow/hopper_jpg.tif", "pillow/hopper.png", Expect::close, 6, "stored with lossy JPEG compression"},
    {"pillow/hopper_webp.tif", "pillow/hopper.png", Expect::close, 20, "stored with lossy WebP compression"},
    {"pillow/hopper.Lab.tif", "pillow/hopper.png", Expect::close, 26,
     "stored as CIE L*a*b*; libtiff's conversion back to RGB is not the one that made the file"},
    {"pillow/tiff_gray_2_4_bpp/hopper4.tif", "pillow/hopper.png", Expect::close, 10,
     "4-bit gray made from the colours by other weights: 16 levels only"},
    {"pillow/tiff_gray_2_4_bpp/hopper4R.tif", "pillow/hopper.png", Expect::close, 10,
     "4-bit gray (reversed fill order): 16 levels only"},
    {"pillow/tiff_gray_2_4_bpp/hopper2.tif", "pillow/hopper.png", Expect::close, 43,
     "2-bit gray made from the colours by other weights: 4 levels only"},
    {"pillow/hopper_unknown_pixel_mode.tif", "pillow/hopper.png", Expect::refused, 0,
     "a sample layout libtiff's RGBA reader does not handle"},
};

// Only the length the two vectors share is compared, and empty input gives 0, so the caller has to
// check the sizes first. The subtraction is done in int, so 10 against 12 gives -2 and then 2.
int largest_difference(const std::vector<std::uint8_t> &ours, const std::vector<std::uint8_t> &theirs)
{
    int largest = 0;
    for (std::size_t index = 0; index < ours.size() && index < theirs.size(); ++index)
        largest = std::max(largest, std::abs(int{ours[index]} - int{theirs[index]}));
    return largest;
}

TEST_F(TaggedToGrayCorpus, GraysAreTheFormulaOfTheReferenceColours)
{
    REQUIRE_CORPUS("tiff");
    const fs::path root = corpus::root() / "tiff";
    for (const auto &row : reference_cases) {
        SCOPED_TRACE(std::string(row.tiff) + (*row.why ? std::string(": ") + row.why : std::string()));
        const Bitmap bitmap(tagged_to_gray((root / row.tiff).c_str()));
        // A refused row is settled before its PNG is opened, so the reference named in such a row
        // is not read.
        if (row.expect == Expect::refused) {
            EXPECT_EQ(bitmap, nullptr);
            continue;
        }
        // The checks below read through the pointer, so a null result has to end the test here.
        ASSERT_NE(bitmap, nullptr);
        // The reference is made anew for each row because read_reference appends to its grays.
        Reference reference;
        ASSERT_TRUE(read_reference(root / row.png, reference)) << row.png;
        // Width and height are compared on their own: a 2 x 3 and a 3 x 2 picture have the same
        // number of grays, and largest_difference would not notice a missing tail.
        ASSERT_EQ(bitmap->width, reference.width);
        ASSERT_EQ(bitmap->height, reference.height);
        const auto ours = pixels_of(*bitmap);
        if (row.expect == Expect::exact)
            EXPECT_EQ(ours, reference.grays);
        else
            EXPECT_LE(largest_difference(ours, reference.grays), row.tolerance);
    }
}

} // namespace
