// Tests of the TIFF decoder: exact grays of tiny pictures written with
// libtiff, agreement with libtiff's own raster over many layouts, orientation,
// alpha, the null results (no file, no TIFF, a TIFF libtiff cannot read,
// sizes beyond the bitmap record), files cut at every offset and the inputs
// that once broke the decoder.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "graydecoders.h"
#include "helpers/owners_tiff.h"
#include "owned_bitmap.h"
#include "regress_inputs.h"
#include "tagged_direct.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using tiff_fixture::Picture;

using Bitmap = fixtures::OwnedBitmap;

// A folder of this test process, removed at the end.
class ScratchFolder {
public:
    // The folder is named after the running test and the process, so tests run in parallel
    // processes do not write into each other's files. googletest knows a current test only while
    // one is running, so the object has to be created within a test, as the fixture's member is.
    ScratchFolder()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tagged_to_gray-") + info->name() + "-" + std::to_string(getpid());
        // Names of parameterised tests contain slashes, which would turn the one folder into
        // nested ones and leave the outer ones behind on removal.
        for (char &c : name)
            if (c == '/') c = '_';
        path_ = fs::temp_directory_path() / name;
        fs::create_directories(path_);
    }
    ~ScratchFolder()
    {
        // The overload with an error code reports a failure to remove without throwing. An
        // exception leaving a destructor would end the process.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // The path is only put together; nothing is created. An empty name gives the folder itself,
    // which one of the tests for null results uses.
    fs::path file(const std::string &name) const { return path_ / name; }

    // An existing file of that name is emptied first, so tests can reuse one name for a series of
    // inputs. The stream is closed when the function returns, so the bytes are on their way to the
    // file before the caller opens it.
    fs::path write_bytes(const std::string &name, const std::vector<std::uint8_t> &bytes) const
    {
        std::ofstream out(file(name), std::ios::binary);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file(name);
    }

private:
    fs::path path_;
};

// The stream-buffer iterators take the bytes as they are, without skipping whitespace as the
// formatted ones do. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> read_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Bitmap decode(const fs::path &path) { return Bitmap(tagged_to_gray(path.c_str())); }

// The block is read as width * height bytes, so it is the bitmap only when scanline equals width.
// Under AddressSanitizer the copy also shows a block that was allocated too short.
std::vector<std::uint8_t> pixels_of(const ibitmap &bitmap)
{
    const auto *first = ibitmap_const_pixels(&bitmap);
    return {first, first + std::size_t{bitmap.width} * bitmap.height};
}

// The record is compared as raw memory, which pins the order, the size and the byte order of its
// fields at once. An extra field or padding would lengthen the result and fail the comparison.
std::vector<std::uint8_t> header_bytes(const ibitmap &bitmap)
{
    const auto *first = reinterpret_cast<const std::uint8_t *>(&bitmap);
    return {first, first + sizeof(ibitmap)};
}

// Takes a raster word with red in the lowest byte and ignores the top one, alpha. The weights add
// up to 1024 and 512 rounds to nearest: pure blue, 0xFF0000, gives 117 * 255 + 512 = 30347, and
// shifted right by 10 that is 29.
std::uint8_t formula(std::uint32_t value)
{
    const std::uint32_t r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF;
    return static_cast<std::uint8_t>((306 * r + 601 * g + 117 * b + 512) >> 10);
}

// What libtiff's own raster, top row first, gives through the gray formula:
// the decoder must agree with it byte for byte.
std::vector<std::uint8_t> libtiff_grays(const fs::path &path)
{
    // The file is opened again here, apart from the decoder, and the size comes from its own tags.
    // A file that does not open, or a raster that libtiff reports as failed, gives an empty
    // vector, so a caller has to make sure that it did not merely compare two empty results.
    owned::Tiff tiff(TIFFOpen(path.c_str(), "r"));
    if (!tiff) return {};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    std::vector<std::uint32_t> raster(std::size_t{width} * height);
    // The top-left orientation puts the picture's top row first, as in the bitmap. With the final
    // 0 libtiff carries on after errors, yet reports them in its result, which is why that is
    // compared with 1.
    if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) return {};
    std::vector<std::uint8_t> grays;
    grays.reserve(raster.size());
    for (const std::uint32_t value : raster) grays.push_back(formula(value));
    return grays;
}

class TaggedToGray : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // libtiff's complaints about the broken files below are expected.
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    }
    // googletest builds a new fixture object for each test, so a test starts with an empty folder
    // and the folder goes when the test ends, also after a failed assertion.
    ScratchFolder scratch;
};

// --- Exact grays of 1x1 pictures ---------------------------------------

struct OnePixelCase {
    const char *name;
    Picture picture;
    std::uint8_t gray;
};

// The samples are the packed bytes of the row, not one value per pixel. With 1 bit a sample the
// first pixel is the highest bit, so 0x80 stores a 1 and 0x00 a 0. Width and height stay at the
// defaults of Picture; callers that want a larger picture set them along with enough samples.
Picture one_gray_pixel(std::uint16_t bits, std::uint16_t photometric, std::vector<std::uint8_t> samples)
{
    Picture picture;
    picture.samples_per_pixel = 1;
    picture.bits_per_sample = bits;
    picture.photometric = photometric;
    picture.samples = std::move(samples);
    return picture;
}

Picture one_associated_alpha_pixel(std::uint32_t rgb, std::uint8_t alpha)
{
    // The colour is written as in libtiff's raster, red lowest, so 0x0000FF is red. Alpha is
    // widened before the shift because a value of 128 or more moved up by 24 bits would not fit a
    // signed int.
    Picture picture = tiff_fixture::rgb_picture(1, 1, {rgb | (std::uint32_t{alpha} << 24)}, true);
    picture.extra_samples = EXTRASAMPLE_ASSOCALPHA;
    return picture;
}

TEST_F(TaggedToGray, OnePixelPicturesGiveTheFormulaOfTheirColour)
{
    // The expected grays are worked out by hand, apart from libtiff and from the formula function
    // above. Green gives 601 * 255 + 512 = 153767, which shifts down to 150. The 1,1,1 case gives
    // 1024 + 512 = 1536, which shifts down to 1.
    const OnePixelCase cases[] = {
        {"red", tiff_fixture::rgb_picture(1, 1, {0x0000FF}), 76},
        {"green", tiff_fixture::rgb_picture(1, 1, {0x00FF00}), 150},
        {"blue", tiff_fixture::rgb_picture(1, 1, {0xFF0000}), 29},
        {"white", tiff_fixture::rgb_picture(1, 1, {0xFFFFFF}), 255},
        {"black", tiff_fixture::rgb_picture(1, 1, {0x000000}), 0},
        {"middle gray", tiff_fixture::rgb_picture(1, 1, {0x808080}), 128},
        {"rounding 1,1,1", tiff_fixture::rgb_picture(1, 1, {0x010101}), 1},
        {"gray 8-bit 77", one_gray_pixel(8, PHOTOMETRIC_MINISBLACK, {77}), 77},
        {"gray 1-bit min-is-white 0", one_gray_pixel(1, PHOTOMETRIC_MINISWHITE, {0x00}), 255},
        {"gray 1-bit min-is-white 1", one_gray_pixel(1, PHOTOMETRIC_MINISWHITE, {0x80}), 0},
        // Premultiplied alpha reaches the raster untouched: only its top
        // byte changes, and the decoder ignores that byte.
        {"white, alpha 0", one_associated_alpha_pixel(0xFFFFFF, 0), 255},
        {"white, alpha 128", one_associated_alpha_pixel(0xFFFFFF, 128), 255},
        {"white, alpha 255", one_associated_alpha_pixel(0xFFFFFF, 255), 255},
        {"red, alpha 0", one_associated_alpha_pixel(0x0000FF, 0), 76},
        {"blue, alpha 7", one_associated_alpha_pixel(0xFF0000, 7), 29},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = scratch.file("pixel.tif");
        ASSERT_TRUE(tiff_fixture::write(path, row.picture));
        const Bitmap bitmap = decode(path);
        ASSERT_NE(bitmap, nullptr);
        // width 1, height 1, depth 8, scanline 1, little-endian; one pixel byte
        EXPECT_EQ(header_bytes(*bitmap), (std::vector<std::uint8_t>{1, 0, 1, 0, 8, 0, 1, 0}));
        EXPECT_EQ(ibitmap_const_pixels(bitmap.get())[0], row.gray);
    }
}

// --- Agreement with libtiff's raster over many layouts ---------------------

std::vector<std::uint8_t> pattern(std::size_t count, unsigned step)
{
    // The bytes repeat exactly from run to run, so a failure can be reproduced. The second term
    // grows by 31 every five bytes and breaks up the even steps. With step 37 the bytes start 0,
    // 37, 74, 111, 148, 216, and byte 7 is 259 + 31 = 290, cut to 34.
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t index = 0; index < count; ++index)
        bytes[index] = static_cast<std::uint8_t>(index * step + (index / 5) * 31);
    return bytes;
}

// Gives three bytes a pixel and leaves the other fields at their defaults. A case that changes the
// number or the depth of the samples has to replace the bytes as well: 4 x 3 pixels of three
// 16-bit samples need 4 * 3 * 6 = 72.
Picture rgb_layout(std::uint32_t width, std::uint32_t height)
{
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.samples = pattern(std::size_t{width} * height * 3, 37);
    return picture;
}

// The picture is taken by value, so the change touches only this case's copy. The change is a
// plain function pointer, so a lambda passed here cannot capture anything; a value from outside
// has to be set after the call.
Picture with(Picture picture, void (*change)(Picture &))
{
    change(picture);
    return picture;
}

Picture gray_layout(std::uint16_t bits, std::uint16_t photometric)
{
    Picture picture = one_gray_pixel(bits, photometric, {});
    picture.width = 13;
    picture.height = 5;
    // Rows are padded to whole bytes before they are multiplied by the 5 rows. At 1 bit, 13 pixels
    // take (13 + 7) / 8 = 2 bytes and the picture 10; at 4 bits a row takes 7 bytes and the
    // picture 35. The odd width leaves unused bits at the end of such rows.
    picture.samples = pattern((13 * std::size_t{bits} + 7) / 8 * 5, 53);
    return picture;
}

Picture palette_layout()
{
    Picture picture = gray_layout(8, PHOTOMETRIC_PALETTE);
    // The map holds 256 reds, then 256 greens, then 256 blues. The factor 257 spreads the values
    // over 16 bits: red of index 1 is 771, and red of index 100 is 77100, cut to 11564. Values
    // above 255 are what makes libtiff take the map as a 16-bit one.
    for (int channel = 0; channel < 3; ++channel)
        for (int index = 0; index < 256; ++index)
            picture.colormap.push_back(static_cast<std::uint16_t>((index * (channel + 3) * 257) & 0xFFFF));
    return picture;
}

struct LayoutCase {
    const char *name;
    Picture picture;
};

TEST_F(TaggedToGray, EveryLayoutMatchesLibtiffsRasterThroughTheFormula)
{
    // The sizes are picked so that the last piece is not full. Seven rows in strips of 2 make 4
    // strips, the last with one row; 33 x 17 in tiles of 16 makes 3 x 2 tiles, and those at the
    // right and bottom hold a single column or row of the picture.
    const LayoutCase cases[] = {
        {"rgb uncompressed 7x5", rgb_layout(7, 5)},
        {"rgb lzw", with(rgb_layout(9, 4), [](Picture &p) { p.compression = COMPRESSION_LZW; })},
        {"rgb lzw predictor", with(rgb_layout(9, 4),
                                   [](Picture &p) {
                                       p.compression = COMPRESSION_LZW;
                                       p.predictor = 2;
                                   })},
        {"rgb packbits", with(rgb_layout(9, 4), [](Picture &p) { p.compression = COMPRESSION_PACKBITS; })},
        {"rgb deflate", with(rgb_layout(9, 4), [](Picture &p) { p.compression = COMPRESSION_ADOBE_DEFLATE; })},
        {"rgb strips of 2 rows", with(rgb_layout(6, 7), [](Picture &p) { p.rows_per_strip = 2; })},
        {"rgb planar", with(rgb_layout(6, 3), [](Picture &p) { p.planar = PLANARCONFIG_SEPARATE; })},
        {"rgb tiles 16, 33x17", with(rgb_layout(33, 17), [](Picture &p) { p.tile_size = 16; })},
        {"rgb 16-bit", with(rgb_layout(4, 3),
                            [](Picture &p) {
                                p.bits_per_sample = 16;
                                p.samples = pattern(4 * 3 * 6, 41);
                            })},
        {"rgba unassociated", with(rgb_layout(5, 3),
                                   [](Picture &p) {
                                       p.samples_per_pixel = 4;
                                       p.extra_samples = EXTRASAMPLE_UNASSALPHA;
                                       p.samples = pattern(5 * 3 * 4, 29);
                                   })},
        {"cmyk", with(rgb_layout(5, 3),
                      [](Picture &p) {
                          p.samples_per_pixel = 4;
                          p.photometric = PHOTOMETRIC_SEPARATED;
                          p.samples = pattern(5 * 3 * 4, 23);
                      })},
        {"gray 1-bit", gray_layout(1, PHOTOMETRIC_MINISBLACK)},
        {"gray 4-bit", gray_layout(4, PHOTOMETRIC_MINISBLACK)},
        {"gray 8-bit min-is-white", gray_layout(8, PHOTOMETRIC_MINISWHITE)},
        {"gray 16-bit", gray_layout(16, PHOTOMETRIC_MINISBLACK)},
        {"gray 1-bit fax4",
         with(gray_layout(1, PHOTOMETRIC_MINISWHITE), [](Picture &p) { p.compression = COMPRESSION_CCITTFAX4; })},
        {"palette 8-bit", palette_layout()},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = scratch.file("layout.tif");
        ASSERT_TRUE(tiff_fixture::write(path, row.picture));
        const Bitmap bitmap = decode(path);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(bitmap->width, row.picture.width);
        EXPECT_EQ(bitmap->height, row.picture.height);
        EXPECT_EQ(bitmap->depth, 8);
        EXPECT_EQ(bitmap->scanline, row.picture.width);
        const auto expected = libtiff_grays(path);
        // libtiff_grays answers a failure with an empty vector. Checking the size first tells a
        // reference that libtiff could not give apart from wrong grays.
        ASSERT_EQ(expected.size(), std::size_t{row.picture.width} * row.picture.height);
        EXPECT_EQ(pixels_of(*bitmap), expected);
    }
}

// --- The direct strip and tile read ------------------------------------------

Picture palette_with_8_bit_map()
{
    Picture picture = palette_layout();
    // With the high bytes gone no entry exceeds 255, and libtiff then uses the values as 8-bit
    // colours without scaling them down. The 771 of index 1 becomes 3, for example.
    for (std::uint16_t &value : picture.colormap) value = static_cast<std::uint16_t>(value & 0xFF);
    return picture;
}

struct DirectCase {
    const char *name;
    Picture picture;
    gray::tagged::Direct expected;
};

void compress(Picture &picture, std::uint16_t compression) { picture.compression = compression; }

// The layouts read strip by strip give libtiff's raster grays exactly; the
// others are left to the raster.
TEST_F(TaggedToGray, CommonLayoutsAreReadDirectlyAndGiveTheRastersGrays)
{
    using gray::tagged::Direct;
    // The kind of the extra sample is set after with has returned, because the lambda handed to
    // with cannot capture it. The kinds share the same bytes, so a different outcome comes from
    // the kind alone. Kind 0 gives four samples a pixel with no extra one declared.
    const auto alpha = [](std::uint16_t kind) {
        Picture picture = with(rgb_layout(5, 3), [](Picture &p) {
            p.samples_per_pixel = 4;
            p.samples = pattern(5 * 3 * 4, 29);
        });
        picture.extra_samples = kind;
        return picture;
    };
    // The second column is what read_direct has to answer. A layout it newly learns to read has to
    // move from other_layout to decoded here, and its grays are then compared with the raster's.
    const DirectCase cases[] = {
        {"gray", gray_layout(8, PHOTOMETRIC_MINISBLACK), Direct::decoded},
        {"gray lzw", with(gray_layout(8, PHOTOMETRIC_MINISBLACK), [](Picture &p) { compress(p, COMPRESSION_LZW); }),
         Direct::decoded},
        {"gray deflate predictor",
         with(gray_layout(8, PHOTOMETRIC_MINISBLACK),
              [](Picture &p) {
                  compress(p, COMPRESSION_ADOBE_DEFLATE);
                  p.predictor = 2;
              }),
         Direct::decoded},
        {"gray packbits, strips of 2",
         with(gray_layout(8, PHOTOMETRIC_MINISBLACK),
              [](Picture &p) {
                  compress(p, COMPRESSION_PACKBITS);
                  p.rows_per_strip = 2;
              }),
         Direct::decoded},
        {"gray min-is-white", gray_layout(8, PHOTOMETRIC_MINISWHITE), Direct::decoded},
        {"palette, 16-bit map", palette_layout(), Direct::decoded},
        {"rgb", rgb_layout(7, 5), Direct::decoded},
        {"rgb lzw strips of 2",
         with(rgb_layout(6, 7),
              [](Picture &p) {
                  compress(p, COMPRESSION_LZW);
                  p.rows_per_strip = 2;
              }),
         Direct::decoded},
        {"rgb tiles 16, 33x17", with(rgb_layout(33, 17), [](Picture &p) { p.tile_size = 16; }), Direct::decoded},
        {"rgba associated", alpha(EXTRASAMPLE_ASSOCALPHA), Direct::decoded},
        {"rgba unspecified", alpha(EXTRASAMPLE_UNSPECIFIED), Direct::decoded},
        {"rgba unassociated", alpha(EXTRASAMPLE_UNASSALPHA), Direct::other_layout},
        {"rgb 4 samples, no extra", alpha(0), Direct::decoded},
        {"palette, 8-bit map", palette_with_8_bit_map(), Direct::other_layout},
        {"rgb planar", with(rgb_layout(6, 3), [](Picture &p) { p.planar = PLANARCONFIG_SEPARATE; }),
         Direct::other_layout},
        {"gray 16-bit", gray_layout(16, PHOTOMETRIC_MINISBLACK), Direct::other_layout},
        {"gray 4-bit", gray_layout(4, PHOTOMETRIC_MINISBLACK), Direct::other_layout},
        {"rgb bottom-left", with(rgb_layout(4, 3), [](Picture &p) { p.orientation = ORIENTATION_BOTLEFT; }),
         Direct::other_layout},
        {"gray fax4",
         with(gray_layout(1, PHOTOMETRIC_MINISWHITE), [](Picture &p) { compress(p, COMPRESSION_CCITTFAX4); }),
         Direct::other_layout},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = scratch.file("direct.tif");
        ASSERT_TRUE(tiff_fixture::write(path, row.picture));
        const owned::Tiff tiff(TIFFOpen(path.c_str(), "r"));
        ASSERT_NE(tiff, nullptr);
        // The buffer is filled with 0xEE, so pixels that the direct read claims to have decoded
        // but did not write differ from the expected grays, save where a gray happens to be 0xEE
        // itself.
        std::vector<std::uint8_t> pixels(std::size_t{row.picture.width} * row.picture.height, 0xEE);
        const bool heard = false;
        EXPECT_EQ(gray::tagged::read_direct(tiff.get(), row.picture.width, row.picture.height, pixels.data(), heard),
                  row.expected);
        // The buffer is judged only after decoded. With other_layout nothing is expected of its
        // contents.
        if (row.expected == gray::tagged::Direct::decoded) {
            EXPECT_EQ(pixels, libtiff_grays(path));
        }
        // The whole decoder runs for the rows of both kinds, so a layout left alone by the direct
        // read still has to come out right by the other way.
        const Bitmap bitmap = decode(path);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(pixels_of(*bitmap), libtiff_grays(path)) << "the decoder, whichever way it reads";
    }
}

// A strip that libtiff cannot read (its data lies past the end of the file)
// fails the direct read, which leaves the picture to the raster.
TEST_F(TaggedToGray, AStripThatFailsLeavesThePictureToTheRaster)
{
    const auto bytes = tiff_fixture::bare_gray_tiff(4, 4, 16);
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 110 + 6);
    const fs::path path = scratch.write_bytes("short.tif", cut);
    const owned::Tiff tiff(TIFFOpen(path.c_str(), "r"));
    // The cut must leave enough of the file for libtiff to open it; otherwise the test would not
    // reach the strip at all.
    ASSERT_NE(tiff, nullptr);
    std::vector<std::uint8_t> pixels(16);
    const bool heard = false;
    // The layout is plain 8-bit gray, which the direct read takes on, so the answer has to be
    // failed and not other_layout: the trouble lies in the data.
    EXPECT_EQ(gray::tagged::read_direct(tiff.get(), 4, 4, pixels.data(), heard), gray::tagged::Direct::failed);
}

// --- Orientation ---------------------------------------------------------

// Stored rows of a 2x2 picture: top left 10, top right 20, bottom left 30,
// bottom right 40 (gray values), as the file's orientation reads them.
struct OrientationCase {
    const char *name;
    std::uint16_t orientation;
    std::vector<std::uint8_t> expected; // the bitmap, top row first
};

TEST_F(TaggedToGray, RowZeroIsThePicturesTopRowWhateverTheFileOrientation)
{
    // Four different values in a 2 x 2 picture tell the mirrorings apart. The stored rows are 10
    // 20 and 30 40. Bottom left means that the first stored row is the lowest, so the bitmap
    // starts with 30 40; top right means that the first stored column is the rightmost, so it
    // starts with 20 10.
    const OrientationCase cases[] = {
        {"top left: as stored", ORIENTATION_TOPLEFT, {10, 20, 30, 40}},
        {"top right: columns mirrored", ORIENTATION_TOPRIGHT, {20, 10, 40, 30}},
        {"bottom right: turned half round", ORIENTATION_BOTRIGHT, {40, 30, 20, 10}},
        {"bottom left: rows reversed", ORIENTATION_BOTLEFT, {30, 40, 10, 20}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        Picture picture = one_gray_pixel(8, PHOTOMETRIC_MINISBLACK, {10, 20, 30, 40});
        picture.width = 2;
        picture.height = 2;
        picture.orientation = row.orientation;
        const fs::path path = scratch.file("oriented.tif");
        ASSERT_TRUE(tiff_fixture::write(path, picture));
        const Bitmap bitmap = decode(path);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(pixels_of(*bitmap), row.expected);
    }
}

// --- Null results ------------------------------------------------------------

struct RefusedCase {
    const char *name;
    std::vector<std::uint8_t> bytes; // empty name below: no file at all
    // When false, no file is written and the bytes are not used, so the decoder gets a path that
    // does not exist. Empty bytes with the default true make a file of length 0 instead.
    bool create = true;
};

std::vector<std::uint8_t> cut_header_after_directory_offset()
{
    return {'I', 'I', 42, 0, 0x00, 0x10, 0, 0}; // first directory at 4096, past the end
}

TEST_F(TaggedToGray, FilesThatAreNoReadableTiffGiveNull)
{
    // The inputs fail at successive stages: opening the file, reading its header, finding the
    // directory. The number 43 is the one BigTIFF uses, whose header is 16 bytes long, so the 8
    // bytes given here end before it is complete.
    const RefusedCase cases[] = {
        {"missing file", {}, false},
        {"empty file", {}},
        {"text", {'h', 'e', 'l', 'l', 'o', '\n'}},
        {"a BMP signature", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"byte order but no magic number", {'I', 'I', 43, 0, 8, 0, 0, 0}},
        {"directory offset past the end", cut_header_after_directory_offset()},
        {"header cut after 5 bytes", {'M', 'M', 0, 42, 0}},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = row.create ? scratch.write_bytes("refused.tif", row.bytes) : scratch.file("absent.tif");
        EXPECT_EQ(decode(path), nullptr);
    }
    EXPECT_EQ(tagged_to_gray(nullptr), nullptr);
    EXPECT_EQ(decode(scratch.file("")), nullptr) << "a folder";
}

// TIFFOpen accepts these, but libtiff's raster reader cannot give them as RGBA.
TEST_F(TaggedToGray, TiffsThatLibtiffCannotRasteriseGiveNull)
{
    const LayoutCase cases[] = {
        {"rgb with 2 samples a pixel", with(rgb_layout(3, 2),
                                            [](Picture &p) {
                                                p.samples_per_pixel = 2;
                                                p.samples = pattern(3 * 2 * 2, 7);
                                            })},
        {"unknown photometric 99", gray_layout(8, 99)},
        {"CIE LogLuv without its SGILog compression",
         with(rgb_layout(3, 2), [](Picture &p) { p.photometric = PHOTOMETRIC_LOGLUV; })},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = scratch.file("unreadable.tif");
        // The writer may report a failure for such a layout and still leave a file. A file on disk
        // is enough to go on, since the assertion after it checks that libtiff opens it.
        ASSERT_TRUE(tiff_fixture::write(path, row.picture) || fs::exists(path));
        owned::Tiff opened(TIFFOpen(path.c_str(), "r"));
        ASSERT_NE(opened, nullptr) << "the case must get past TIFFOpen";
        EXPECT_EQ(decode(path), nullptr);
    }
}

// The sides are 32 bits wide, as in a TIFF's tags, so that a case can hold sizes beyond the 16-bit
// fields of the bitmap.
struct SizeCase {
    const char *name;
    std::uint32_t width;
    std::uint32_t height;
};

// These small files come from the same builder as the oversized ones of the next test. That they
// decode shows that the builder's files are sound, so a null there is owed to the size. A width of
// 37 also checks a row that does not end on a byte boundary.
TEST_F(TaggedToGray, HandBuiltWhiteFax4PicturesDecode)
{
    const SizeCase cases[] = {{"1 x 1", 1, 1}, {"37 x 9", 37, 9}, {"256 x 64", 256, 64}};
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const auto bytes = tiff_fixture::white_fax4_tiff(row.width, row.height);
        const Bitmap bitmap = decode(scratch.write_bytes("white.tif", bytes));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(pixels_of(*bitmap), std::vector<std::uint8_t>(std::size_t{row.width} * row.height, 255));
    }
}

// Sizes the 16-bit record cannot hold, or whose raster byte count does not
// fit in 32 bits: refused before anything is allocated. The files are
// complete pictures that libtiff would decode row by row, so a size that
// wrapped round to a small raster would be overrun.
TEST_F(TaggedToGray, SizesBeyondTheBitmapRecordGiveNull)
{
    // At 4 bytes a pixel, 32768 x 32768 takes exactly 2^32 bytes, which is 0 in 32 bits. For 65535
    // x 16385 it is 4295163900, which leaves 196604; one row fewer, 4294901760 bytes, would still
    // fit. Both sides of these two cases fit 16 bits, so only a check of the product stops them.
    const SizeCase cases[] = {
        {"width 65536", 65536, 1},
        {"height 65536", 1, 65536},
        {"width 2^32 - 1", 0xFFFFFFFF, 1},
        {"32768 x 32768: raster bytes would wrap round to 0", 32768, 32768},
        {"65535 x 16385: raster bytes would wrap round to 196604", 65535, 16385},
        {"65535 x 65535: raster of 17 GB", 65535, 65535},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        const fs::path path = scratch.write_bytes("huge.tif", tiff_fixture::white_fax4_tiff(row.width, row.height));
        // libtiff's handlers are silenced, and the module has no messages
        // of its own: nothing may reach the standard streams.
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        // This stays an EXPECT because an ASSERT would leave the test with both captures still
        // running. They are ended by the two calls below, which also hand over the text.
        EXPECT_EQ(decode(path), nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
}

// A width libtiff reads gladly but the record cannot hold is refused too,
// while the largest width that fits decodes in full.
TEST_F(TaggedToGray, WidthLimitIsTheRecordsSixteenBits)
{
    Picture picture = one_gray_pixel(8, PHOTOMETRIC_MINISBLACK, pattern(65536, 1));
    picture.width = 65536;
    const fs::path wide = scratch.file("wide.tif");
    ASSERT_TRUE(tiff_fixture::write(wide, picture));
    // This rules out that the null below comes from libtiff: the file is readable, and the limit
    // is the decoder's own.
    EXPECT_EQ(libtiff_grays(wide).size(), 65536u) << "libtiff itself reads the file";
    EXPECT_EQ(decode(wide), nullptr);

    picture.width = 65535;
    const fs::path widest = scratch.file("widest.tif");
    ASSERT_TRUE(tiff_fixture::write(widest, picture));
    const Bitmap bitmap = decode(widest);
    ASSERT_NE(bitmap, nullptr);
    // Width and scanline are both 65535, stored as FF FF, with height 1 and depth 8 between them.
    // The limit thus applies to the scanline as much as to the width, at one byte a pixel.
    EXPECT_EQ(header_bytes(*bitmap), (std::vector<std::uint8_t>{0xFF, 0xFF, 1, 0, 8, 0, 0xFF, 0xFF}));
    EXPECT_EQ(pixels_of(*bitmap), libtiff_grays(widest));
}

// --- Damaged files -----------------------------------------------------------

// A result, when there is one, must be a whole bitmap of the size in the file.
void expect_null_or_whole(const fs::path &path, const std::string &label)
{
    // Null passes, since a damaged file may be refused. The label goes into the messages so that a
    // failure names its input, such as the offset of the cut.
    const Bitmap bitmap = decode(path);
    if (!bitmap) return;
    EXPECT_EQ(bitmap->depth, 8) << label;
    EXPECT_EQ(bitmap->scanline, bitmap->width) << label;
    const auto pixels = pixels_of(*bitmap); // ASan checks the block's length here
    EXPECT_EQ(pixels.size(), std::size_t{bitmap->width} * bitmap->height) << label;
}

TEST_F(TaggedToGray, FilesCutAtEveryOffsetGiveNullOrAWholeBitmap)
{
    const LayoutCase cases[] = {
        {"rgb lzw", with(rgb_layout(9, 4), [](Picture &p) { p.compression = COMPRESSION_LZW; })},
        {"rgb tiles", with(rgb_layout(20, 17), [](Picture &p) { p.tile_size = 16; })},
        {"gray fax4",
         with(gray_layout(1, PHOTOMETRIC_MINISWHITE), [](Picture &p) { p.compression = COMPRESSION_CCITTFAX4; })},
    };
    for (const auto &row : cases) {
        const fs::path whole = scratch.file("whole.tif");
        ASSERT_TRUE(tiff_fixture::write(whole, row.picture)) << row.name;
        const auto bytes = read_bytes(whole);
        // The cuts run from the empty file to one byte short of the whole, so the undamaged file
        // is not among them. Each cut is written under the same name and decoded from disk,
        // because the decoder takes a path.
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
            expect_null_or_whole(scratch.write_bytes("cut.tif", cut),
                                 std::string(row.name) + " cut at " + std::to_string(length));
        }
    }
}

// Strip data missing from the file: libtiff goes on past the failed strip
// but reports it in its result, so nothing half-read comes back.
TEST_F(TaggedToGray, StripBeyondTheEndOfTheFileGivesNull)
{
    const auto bytes = tiff_fixture::bare_gray_tiff(4, 4, 16);
    // The uncut file has to decode first; otherwise a null for the cut one would say nothing about
    // the missing strip data.
    ASSERT_NE(decode(scratch.write_bytes("whole.tif", bytes)), nullptr);
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 110 + 6);
    // The same cut makes the direct read fail in the test further up. Here the raster, tried after
    // it, has to fail as well for the decoder to give null.
    EXPECT_EQ(decode(scratch.write_bytes("short.tif", cut)), nullptr);
}

// Inputs that once broke the decoder or libtiff under it.
TEST_F(TaggedToGray, RegressionInputsGiveTheirExpectedOutcome)
{
    for (const fixtures::RegressInput &input :
         fixtures::regress_inputs(fs::path(BOOKINFO_REGRESS_DIR) / "tiff", ".tif")) {
        const std::string label = input.path.filename().string();
        const Bitmap bitmap = decode(input.path);
        // The outcome has to match in both directions: a file listed as refused that decodes fails
        // as much as a listed size that comes back null. The label names the file, as the loop
        // sets no trace.
        ASSERT_EQ(bitmap == nullptr, input.refused) << label;
        if (!bitmap) continue;
        EXPECT_EQ(bitmap->width, input.width) << label;
        EXPECT_EQ(bitmap->height, input.height) << label;
        // The file is decoded a second time, from its path, for the checks on depth, scanline and
        // block length that the damaged files get.
        expect_null_or_whole(input.path, label);
    }
}

} // namespace
