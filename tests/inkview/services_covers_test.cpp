// Book covers: finding the picture in the package, decoding it to gray,
// scaling it to fit, and surviving broken archives and pictures.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "book_cover_fixture.h"
#include "bmp_writer.h"
#include "epub_builder.h"
#include "gif_writer.h"
#include "hostile_covers.h"
#include "image_encoders.h"
#include "owned_bitmap.h"
#include "tiff_writer.h"
#include "services/services.h"
#include "services/covers.h"
#include "services/pictures/images.h"

namespace {

namespace services = inkview::services;
using fixtures::ZipEntry;

using Bitmap = fixtures::OwnedBitmap;

// Gives the bitmap's rows as one vector, top row first, so that a test can compare a whole picture
// at once. The copy spans the scanline, not the width: comparing it with tightly packed pixels
// holds only where the two are equal. The bitmap is dereferenced without a check, so callers
// assert that it is not null first.
std::vector<std::uint8_t> pixels_of(const ibitmap *bitmap)
{
    const std::uint8_t *rows = ibitmap_const_pixels(bitmap);
    // Braces widen the scanline to size_t before the multiplication, so the length is not computed
    // in a narrower type.
    return {rows, rows + std::size_t{bitmap->scanline} * bitmap->height};
}

// ---- Scaling -------------------------------------------------------------

struct FitRow {
    // Goes into SCOPED_TRACE, as the names in the other tables do, so a failing expectation tells
    // which row it came from.
    const char *name;
    std::size_t width, height, box_width, box_height;
    // The size after fitting; 0 x 0 stands for a picture or a box without area.
    std::size_t expected_width, expected_height;
};

// The side that reaches its limit first sets the scale. 300 x 200 in 120 x 160 is bound by the
// width: 120 / 300 = 0.4, and 200 * 0.4 = 80. 3 x 2 in 2 x 2 gives a height of 4 / 3, rounded to
// 1. 1000 x 3 would give 0.36 rows, which rounds to 0, so a floor of one row applies. Small
// pictures grow by the same rule, and one zero side makes both results zero.
const FitRow fit_rows[] = {
    {"wide into square", 4, 2, 2, 2, 2, 1},
    {"tall into square", 2, 4, 2, 2, 1, 2},
    {"cover shape into cover box", 600, 800, 120, 160, 120, 160},
    {"wide photo into cover box", 300, 200, 120, 160, 120, 80},
    {"very thin keeps one row", 1000, 3, 120, 160, 120, 1},
    {"small picture grows to fit", 3, 4, 120, 160, 120, 160},
    {"single pixel", 1, 1, 120, 160, 120, 120},
    {"rounding to nearest", 3, 2, 2, 2, 2, 1},
    {"empty picture", 0, 5, 120, 160, 0, 0},
    {"empty box", 5, 5, 0, 160, 0, 0},
};

TEST(CoverScaling, FitsTheBoxKeepingTheAspectRatio)
{
    for (const FitRow &row : fit_rows) {
        // The expectations do not stop the test, so one wrong row still lets the later rows
        // report.
        SCOPED_TRACE(row.name);
        const services::Size size = services::fit_size(row.width, row.height, row.box_width, row.box_height);
        EXPECT_EQ(size.width, row.expected_width);
        EXPECT_EQ(size.height, row.expected_height);
    }
}

// A source picture, the size asked for and the pixels that must come out, rows top first. The
// source is width, height and one byte a pixel, without padding.
struct AverageRow {
    const char *name;
    services::GrayImage source;
    services::Size size;
    std::vector<std::uint8_t> expected;
};

// Each result pixel is the mean of the source area under it, with split pixels counted by their
// share. Three pixels 0, 90, 180 into two: each result covers 1.5 pixels, so (0 + 90 / 2) / 1.5 =
// 30 and (90 / 2 + 180) / 1.5 = 150. Means round to the nearest, halves up: 0 and 1 give 1, while
// 255 / 9 = 28.3 gives 28. Growing works by the same rule, as each result pixel then lies inside
// one source pixel.
const AverageRow average_rows[] = {
    {"2x2 blocks", {4, 2, {10, 20, 30, 40, 50, 60, 70, 80}}, {2, 1}, {35, 55}},
    {"partial cover weighs by share", {3, 1, {0, 90, 180}}, {2, 1}, {30, 150}},
    {"vertical halves", {1, 4, {0, 0, 100, 200}}, {1, 2}, {0, 150}},
    {"same size copies", {2, 2, {1, 2, 3, 4}}, {2, 2}, {1, 2, 3, 4}},
    {"growing repeats", {1, 1, {77}}, {3, 2}, {77, 77, 77, 77, 77, 77}},
    {"rounding half up", {2, 1, {0, 1}}, {1, 1}, {1}},
    {"all to one", {3, 3, {0, 0, 0, 0, 255, 0, 0, 0, 0}}, {1, 1}, {28}},
    {"empty size gives an empty picture", {2, 1, {5, 6}}, {0, 0}, {}},
};

TEST(CoverScaling, AveragesTheCoveredArea)
{
    for (const AverageRow &row : average_rows) {
        SCOPED_TRACE(row.name);
        const services::GrayImage scaled = services::scale_area_average(row.source, row.size);
        // The size must come back exactly as asked for, even 0 x 0, where the pixel vector is
        // empty as well.
        EXPECT_EQ(scaled.width, row.size.width);
        EXPECT_EQ(scaled.height, row.size.height);
        EXPECT_EQ(scaled.pixels, row.expected);
    }
}

// ---- Picture decoding ----------------------------------------------------

struct PngRow {
    // A PNG described by its raw sample rows, with the grays it must decode to. For depths below 8
    // the rows hold packed bits, so they are shorter than the expected pixels.
    const char *name;
    fixtures::PngPicture picture;
    std::vector<std::uint8_t> expected; // gray, rows top first
};

using fixtures::PngColour;

// A PNG picture without the fields that the aggregate would leave unnamed.
fixtures::PngPicture picture(int width, int height, PngColour colour, int depth, std::vector<std::uint8_t> rows,
                             std::vector<std::uint8_t> palette = {}, std::vector<std::uint8_t> alpha = {})
{
    // Setting the fields one by one leaves the interlace flag at its default; the interlace test
    // switches it on afterwards in the picture returned here.
    fixtures::PngPicture png;
    png.width = width;
    png.height = height;
    png.colour = colour;
    png.bit_depth = depth;
    png.rows = std::move(rows);
    png.palette_rgb = std::move(palette);
    png.palette_alpha = std::move(alpha);
    return png;
}

// The weights add up to 1024, so white stays 255. Pure red is (306 * 255 + 512) >> 10 = 76, and
// the palette colour 10, 20, 30 gives (3060 + 12020 + 3510 + 512) >> 10 = 18. Transparency is
// blended over white: black with alpha 128 leaves 255 - 128 = 127, and a fully transparent palette
// entry gives 255. Packed samples are read from the high bits down, so 0b00011011 is the indexes
// 0, 1, 2, 3. The 16-bit sample 0x8080 becomes 128.
const PngRow png_rows[] = {
    {"gray 8", picture(2, 1, PngColour::gray, 8, {0, 200}), {0, 200}},
    {"gray 1 bit", picture(3, 1, PngColour::gray, 1, {0b10100000}), {255, 0, 255}},
    {"gray 16 rounds", picture(2, 1, PngColour::gray, 16, {0x80, 0x80, 0xFF, 0xFF}), {128, 255}},
    // (306 R + 601 G + 117 B + 512) >> 10
    {"rgb weights", picture(3, 1, PngColour::rgb, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255}), {76, 150, 29}},
    {"rgb 16", picture(1, 1, PngColour::rgb, 16, {0xFF, 0xFF, 0, 0, 0, 0}), {76}},
    {"alpha over white", picture(3, 1, PngColour::rgba, 8, {0, 0, 0, 0, 0, 0, 0, 128, 0, 0, 0, 255}), {255, 127, 0}},
    {"gray alpha", picture(2, 1, PngColour::gray_alpha, 8, {0, 0, 100, 255}), {255, 100}},
    {"palette with transparency",
     picture(3, 1, PngColour::palette, 8, {0, 1, 2}, {255, 0, 0, 10, 20, 30, 0, 0, 0}, {255, 255, 0}),
     {76, 18, 255}},
    {"palette 2 bit",
     picture(4, 1, PngColour::palette, 2, {0b00011011}, {0, 0, 0, 255, 255, 255, 0, 255, 0, 0, 0, 255}),
     {0, 255, 150, 29}},
};

// Calls the PNG decoder directly, so neither format detection nor a target box has a part in the
// result.
TEST(CoverDecoding, PngAnyColourTypeToGray)
{
    for (const PngRow &row : png_rows) {
        SCOPED_TRACE(row.name);
        const std::string bytes = fixtures::encode_png(row.picture);
        const auto image = services::decode_png({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
        // ASSERT, not EXPECT: the lines below dereference the result, which holds no picture after
        // a failure.
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, static_cast<std::size_t>(row.picture.width));
        EXPECT_EQ(image->height, static_cast<std::size_t>(row.picture.height));
        EXPECT_EQ(image->pixels, row.expected);
    }
}

// Makes interleaved samples, rows top first, in which neighbours differ, so that swapped channels,
// rows or columns would show. The value wraps at 256: x = 1, y = 2, c = 1 gives 13 + 58 + 50 =
// 121. With one component it makes a gray picture, with three RGB, with four RGBA.
std::vector<std::uint8_t> gradient(int width, int height, int components)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                samples.push_back(static_cast<std::uint8_t>((x * 13 + y * 29 + c * 50) % 256));
    return samples;
}

// Interlacing changes only the order in which pixels are stored, so both files must decode alike.
// PNG interlacing works on tiles of 8 x 8; sides of 11 and 9 leave partial tiles at the right and
// bottom edges, where the passes have uneven lengths.
TEST(CoverDecoding, InterlacedPngEqualsPlain)
{
    fixtures::PngPicture png = picture(11, 9, PngColour::rgb, 8, gradient(11, 9, 3));
    const std::string plain = fixtures::encode_png(png);
    // The same picture object is encoded again, so the flag is the one difference between the two
    // files.
    png.interlaced = true;
    const std::string interlaced = fixtures::encode_png(png);
    const auto a = services::decode_png({reinterpret_cast<const std::uint8_t *>(plain.data()), plain.size()});
    const auto b = services::decode_png({reinterpret_cast<const std::uint8_t *>(interlaced.data()), interlaced.size()});
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels, b->pixels);
}

// A view, not a copy: the string must outlive the use of the span. Callers pass named strings, not
// temporaries.
std::span<const std::uint8_t> bytes_of(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The box equals the picture's size, so no shrinking takes part. JPEG is lossy, so flat colours
// are compared with a tolerance of 3 rather than exactly. Red must come out near 76, the same gray
// that the PNG weights give for it.
TEST(CoverDecoding, JpegGrayAndColour)
{
    const std::string gray = fixtures::encode_jpeg(16, 8, 1, std::vector<std::uint8_t>(16 * 8, 200));
    std::vector<std::uint8_t> red;
    // One pixel is three bytes in a row, red first; 16 * 8 pixels make 384 samples.
    for (int i = 0; i < 16 * 8; ++i) red.insert(red.end(), {255, 0, 0});
    const std::string colour = fixtures::encode_jpeg(16, 8, 3, red);
    // Both tuples need the same type to share one initializer list, so each holds a name, a string
    // and an int.
    for (const auto &[name, bytes, expected] : {std::tuple{"gray", gray, 200}, std::tuple{"red", colour, 76}}) {
        SCOPED_TRACE(name);
        const auto image = services::decode_picture(bytes_of(bytes), 16, 8);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 16u);
        EXPECT_EQ(image->height, 8u);
        for (const std::uint8_t value : image->pixels) EXPECT_NEAR(value, expected, 3);
    }
}

// decode_picture gets the box so that it can skip work, not to produce the final size: the result
// may be larger than the box, and an exact fit is left to the scaling step.
TEST(CoverDecoding, BigJpegIsShrunkWhileDecoded)
{
    const std::string bytes = fixtures::encode_jpeg(256, 128, 1, std::vector<std::uint8_t>(256 * 128, 90));
    const auto image = services::decode_picture(bytes_of(bytes), 30, 10);
    ASSERT_TRUE(image);
    // 1/8 would give 32 x 16, still no smaller than the 30 x 10 asked for.
    EXPECT_EQ(image->width, 32u);
    // 128 / 8 = 16 rows for a box of 10: the shrink is the same for both sides, so the side nearer
    // its limit, here the width with 32 for 30, decides how far it may go.
    EXPECT_EQ(image->height, 16u);
}

// The picture with the size in its frame header replaced: a few hundred
// bytes that claim a picture of billions of pixels.
std::string with_frame_size(std::string jpeg, std::uint16_t width, std::uint16_t height)
{
    // 0xFFC0 starts a baseline frame header and 0xFFC2 a progressive one; the test needs both
    // forms.
    std::size_t frame = jpeg.find("\xFF\xC0");
    if (frame == std::string::npos) frame = jpeg.find("\xFF\xC2");
    // The npos test must come first: npos + 9 wraps round to 8, and the length check alone would
    // let it pass. An empty result tells the caller that no complete frame header was found.
    if (frame == std::string::npos || frame + 9 > jpeg.size()) return {};
    // After the marker come two bytes of length and one of sample precision, so the height starts
    // at offset 5 and the width at 7, high byte first. 65000 is 0xFDE8, written as 0xFD then 0xE8.
    jpeg[frame + 5] = static_cast<char>(height >> 8);
    jpeg[frame + 6] = static_cast<char>(height & 0xFF);
    jpeg[frame + 7] = static_cast<char>(width >> 8);
    jpeg[frame + 8] = static_cast<char>(width & 0xFF);
    return jpeg;
}

TEST(CoverDecoding, JpegClaimingAHugeSizeEndsQuickly)
{
    // Baseline data runs out after the first rows; progressive pictures
    // would need gigabytes of coefficients. Both must fail, not grind.
    for (const bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        const std::string small = fixtures::encode_jpeg(16, 16, 3, gradient(16, 16, 3), 90, progressive);
        const std::string huge = with_frame_size(small, 65000, 65000);
        // An empty string would fail to decode as well, and the last expectation would then pass
        // without having tested a huge size.
        ASSERT_FALSE(huge.empty());
        // The control: the untouched picture decodes in both forms, so the refusal below comes
        // from the claimed size and not from the coding.
        EXPECT_TRUE(services::decode_picture(bytes_of(small), 120, 160));
        EXPECT_FALSE(services::decode_picture(bytes_of(huge), 120, 160));
    }
}

struct BrokenRow {
    const char *name;
    std::string bytes;
};

// Keeps the first bytes. A length past the end gives the whole string, so a caller that subtracts
// from size() needs a picture longer than the amount it takes off; otherwise the difference wraps
// round and nothing is cut.
std::string cut(const std::string &bytes, std::size_t keep) { return bytes.substr(0, keep); }

// These failures share one reason, whether the format was not recognised or its decoder gave up.
// Pictures that go to the GIF, BMP and TIFF decoders bring a reason of their own, tested further
// down.
TEST(CoverDecoding, BrokenPicturesGiveNothingAndTheCommonReason)
{
    const std::string jpeg = fixtures::encode_jpeg(16, 16, 3, gradient(16, 16, 3));
    const std::string png = fixtures::encode_png(picture(16, 16, PngColour::rgb, 8, gradient(16, 16, 3)));
    std::string bad_crc = png;
    // The PNG signature takes 8 bytes and the chunk's length and type 8 more, so byte 20 is the
    // first byte of the height. The checksum stored behind the header no longer matches it.
    bad_crc[20] ^= 0x55; // inside the header chunk
    // Built inside the test because the rows are cut from the two pictures encoded above. The 16 x
    // 16 gradient gives them enough data for the cuts to fall where the names say.
    const BrokenRow rows[] = {
        {"empty", ""},
        {"unknown format", "not a picture at all"},
        {"jpeg magic then junk", std::string("\xFF\xD8\xFF\xE0", 4) + std::string(64, 'x')},
        {"jpeg header only", cut(jpeg, 200)},
        {"jpeg cut before the end", cut(jpeg, jpeg.size() - 20)},
        {"png signature only", cut(png, 8)},
        {"png cut in the data", cut(png, png.size() - 30)},
        {"png header checksum wrong", bad_crc},
    };
    for (const BrokenRow &row : rows) {
        SCOPED_TRACE(row.name);
        const auto decoded = services::decode_picture(bytes_of(row.bytes), 16, 16);
        EXPECT_FALSE(decoded);
        // Checked exactly: callers see this text, and the cover lookup puts it behind the entry's
        // name.
        EXPECT_EQ(decoded.reason(), "no picture that can be decoded");
    }
}

// A 2 x 1 24-bit BMP: blue-green-red pixels, rows padded to 4 bytes.
std::string tiny_bmp()
{
    // The lambdas only append, so the order of the calls below is the layout of the file; a field
    // moved or left out shifts all that follow it.
    std::string bmp = "BM";
    // Writes the low byte first by shifting, so the result does not depend on the machine's byte
    // order.
    auto le32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto le16 = [&](std::uint16_t v) {
        bmp += static_cast<char>(v & 0xFF);
        bmp += static_cast<char>(v >> 8);
    };
    // 14 bytes of file header, 40 of picture header and 8 of pixels: 62 in all, with the pixels
    // starting at 54.
    le32(14 + 40 + 8);
    le32(0);
    le32(14 + 40); // file size, reserved, pixel offset
    le32(40);
    le32(2);
    le32(1);
    le16(1);
    le16(24); // header size, width, height, planes, bits
    le32(0);
    le32(8);
    le32(2835);
    le32(2835);
    le32(0);
    le32(0);                                                   // no compression, image size, resolution, colours
    // One row is 2 * 3 = 6 bytes, padded to 8. The length is passed explicitly because the text
    // contains NUL bytes, at the first of which a plain literal would end.
    bmp += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8); // red, white, padding
    return bmp;
}

TEST(CoverDecoding, HugeClaimsAreRefusedBeforeDecoding)
{
    // 65030 x 9733 pixels claimed by a 62-byte file: refused on its header,
    // before a decoder fills 600 megabytes.
    std::string bmp = tiny_bmp();
    // Width and height as little-endian 32-bit numbers: 0x0000FE06 is 65030 and 0x00002605 is
    // 9733.
    const std::string claim("\x06\xFE\x00\x00\x05\x26\x00\x00", 8);
    // The two fields follow the 14-byte file header and the 4-byte header size, hence offset 18.
    // The replacement has the same length, so the rest of the file keeps its place.
    bmp.replace(18, 8, claim);
    EXPECT_FALSE(services::decode_picture(bytes_of(bmp), 120, 160));
    std::string gif = "GIF89a";
    // A logical screen of 65535 x 65535. The flag byte 0x80 announces a global table of two
    // colours, which the six zero bytes fill, and the semicolon is the GIF trailer.
    gif += std::string("\xFF\xFF\xFF\xFF\x80\x00\x00", 7) + std::string(6, '\0') + ";";
    EXPECT_FALSE(services::decode_picture(bytes_of(gif), 120, 160));
}

// Decodes the same bytes twice, once by dib_to_gray from a file and once by decode_picture from
// memory, and compares the two results with each other instead of with written-out grays.
TEST(CoverDecoding, OtherFormatsGoThroughTheProjectDecoders)
{
    // The decoder itself answers for what the picture holds; here only the
    // hand-over counts: the same bytes through a file give the same pixels.
    const std::string bmp = tiny_bmp();
    const auto path = fixtures::temp_dir() / "direct.bmp";
    fixtures::write_file(path, bmp);
    const Bitmap direct(dib_to_gray(path.c_str()));
    // The box is the picture's own size, so that no scaling can make the two results differ.
    const auto image = services::decode_picture(bytes_of(bmp), 2, 1);
    ASSERT_NE(direct, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, direct->width);
    // The bitmap's rows are copied with their scanline, so equality also needs rows without
    // padding: two bytes for this picture.
    EXPECT_EQ(image->pixels, pixels_of(direct.get()));
}

// ---- Finding the cover in the package ------------------------------------

struct HrefRow {
    // An href as a package document may give it and the archive entry it must lead to; nothing
    // expected means that the href must be refused.
    const char *name;
    const char *package;
    const char *href;
    std::optional<std::string> expected;
};

// The href is taken relative to the package's folder and dot segments are then folded: OEBPS plus
// ./a/./b/../cover.jpg is OEBPS/a/cover.jpg. Percent-decoding must come before folding, or %2E%2E
// would pass as an ordinary name. One step up from OEBPS reaches the root, a second is refused. A
// leading slash starts at the archive's root. Refused as well are hrefs with a scheme, those with
// a NUL byte and those that leave no name.
const HrefRow href_rows[] = {
    {"beside the package", "OEBPS/content.opf", "images/cover.jpg", "OEBPS/images/cover.jpg"},
    {"package at the root", "content.opf", "cover.jpg", "cover.jpg"},
    {"up one folder", "OEBPS/content.opf", "../Images/cover.jpg", "Images/cover.jpg"},
    {"dots folded", "OEBPS/content.opf", "./a/./b/../cover.jpg", "OEBPS/a/cover.jpg"},
    {"percent-decoded", "OEBPS/content.opf", "my%20cover%2Ejpg", "OEBPS/my cover.jpg"},
    {"fragment dropped", "OEBPS/content.opf", "cover.jpg#x", "OEBPS/cover.jpg"},
    {"rooted href", "OEBPS/content.opf", "/pics/cover.jpg", "pics/cover.jpg"},
    {"climbs above the root", "OEBPS/content.opf", "../../cover.jpg", std::nullopt},
    {"climbs when encoded", "OEBPS/content.opf", "%2E%2E/%2E%2E/cover.jpg", std::nullopt},
    {"climbs from the root", "content.opf", "../cover.jpg", std::nullopt},
    {"URL", "OEBPS/content.opf", "http://example.com/cover.jpg", std::nullopt},
    {"data URL", "OEBPS/content.opf", "data:image/png;base64,AAAA", std::nullopt},
    {"NUL byte", "OEBPS/content.opf", "cover%00.jpg", std::nullopt},
    {"empty", "OEBPS/content.opf", "", std::nullopt},
    {"only the folder", "OEBPS/content.opf", "..", std::nullopt},
};

TEST(CoverHref, ResolvesInsideTheArchive)
{
    for (const HrefRow &row : href_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(services::resolve_href(row.package, row.href), row.expected);
    }
}

// The manifest order differs from the expected order, so a lookup that merely took the items as
// they come would fail. The item chosen by the cover meta stands fourth; cover-image is the second
// word of its properties list; two more items match by name, one in its href and one in its id, in
// mixed case. The XHTML page has cover in both id and href but is no picture.
const char *const cover_order_opf = R"(<?xml version="1.0"?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0">
  <metadata><meta name="cover" content="named"/></metadata>
  <manifest>
    <item id="front" href="pics/Front-Cover.png" media-type="image/png"/>
    <item id="chapter-cover" href="cover.xhtml" media-type="application/xhtml+xml"/>
    <item id="img" href="pics/art.jpg" media-type="image/jpeg" properties="nav cover-image"/>
    <item id="named" href="pics/named.jpg" media-type="image/jpeg"/>
    <item id="COVERART" href="pics/x.gif" media-type="image/gif"/>
  </manifest>
</package>)";

// The item named by the meta comes first, then the one with the cover-image property, then the
// items matched by name in manifest order. The lookup tries them in this order until one gives a
// cover.
TEST(CoverHref, CandidatesBestFirst)
{
    const auto covers = services::read_package_covers(cover_order_opf);
    EXPECT_EQ(services::cover_hrefs(covers),
              (std::vector<std::string>{"pics/named.jpg", "pics/art.jpg", "pics/Front-Cover.png", "pics/x.gif"}));
}

// Only the items that can give a candidate are kept while the manifest
// streams past; the candidates are those that every item would give, for
// manifests of repeated ids and hrefs, empty hrefs, many items of each
// kind and cover ids named before and after the manifest.
std::string manifest_xml(const std::vector<services::ManifestItem> &items, const std::vector<std::string> &ids_before,
                         const std::vector<std::string> &ids_after)
{
    // Used twice, so that ids can be placed on both sides of the manifest in the text.
    const auto metas = [](const std::vector<std::string> &ids) {
        std::string text;
        for (const std::string &id : ids) text += "<meta name=\"cover\" content=\"" + id + "\"/>";
        return text;
    };
    // Values go into the XML unescaped, so the lists they are picked from must hold no quotes,
    // ampersands or angle brackets.
    std::string xml = "<?xml version=\"1.0\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                      "<metadata>" +
                      metas(ids_before) + "</metadata><manifest>";
    for (const services::ManifestItem &item : items)
        xml += "<item id=\"" + item.id + "\" href=\"" + item.href + "\" media-type=\"" + item.media_type +
               "\" properties=\"" + item.properties + "\"/>";
    // The second group of metas stands behind the manifest: a reader that streams the document
    // learns these ids only after the items they name have gone by.
    return xml + "</manifest><guide>" + metas(ids_after) + "</guide></package>";
}

// Compares two ways to the same candidates: the reader's reduced item list against a list built
// here with all items. No expected order is written down; cover_hrefs over the full list is the
// reference.
TEST(CoverHref, ItemsKeptWhileStreamingGiveEveryItemsCandidates)
{
    // Short lists make repeated ids and hrefs frequent among up to 199 items. One id is itself a
    // file name that also occurs among the hrefs, and "none" looks like no cover at all.
    const std::vector<std::string> ids = {"cover", "c1", "img", "x", "Cover-Art", "pic", "cover.jpg", "none"};
    const std::vector<std::string> hrefs = {"a.png",     "cover.jpg", "x/cover.svg",        "", "p.xhtml", "b.gif",
                                            "COVER.PNG", "c.tif",     "chapter-cover.xhtml"};
    const std::vector<std::string> media = {"image/png", "image/jpeg", "application/xhtml+xml", ""};
    const std::vector<std::string> properties = {"", "cover-image", "nav cover-image", "svg"};
    // A fixed seed: a failing round, named by the trace, can be run again with the same books.
    std::mt19937 random(2027);
    const auto pick = [&](const std::vector<std::string> &from) { return from[random() % from.size()]; };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<services::ManifestItem> items;
        // From 0 to 199 items, so the empty manifest occurs too.
        const std::size_t count = random() % 200;
        for (std::size_t i = 0; i < count; ++i) {
            // Numbered hrefs, now and then, so that kinds have many distinct ones.
            std::string href = random() % 3 == 0 ? "n" + std::to_string(random() % 40) + pick(hrefs) : pick(hrefs);
            // About one item in four draws from the properties list, which itself holds an empty
            // string and a value unrelated to covers.
            items.push_back({pick(ids), href, pick(media), random() % 4 == 0 ? pick(properties) : ""});
        }
        std::vector<std::string> before, after;
        // Up to three ids before the manifest and up to two after it; either group may be empty,
        // and an id may be repeated or match no item.
        for (std::size_t i = random() % 4; i > 0; --i) before.push_back(pick(ids));
        for (std::size_t i = random() % 3; i > 0; --i) after.push_back(pick(ids));
        services::PackageCovers every{items, before, ""};
        // Appended behind the earlier ids, as a reader meets them in the document; the order
        // matters because it ranks the candidates.
        every.cover_ids.insert(every.cover_ids.end(), after.begin(), after.end());
        const services::PackageCovers kept = services::read_package_covers(manifest_xml(items, before, after));
        EXPECT_EQ(services::cover_hrefs(kept), services::cover_hrefs(every));
        // At most 8 + 16 = 24 items may be kept, however long the manifest is. Without this bound
        // a reader that simply kept everything would pass the comparison above.
        EXPECT_LE(kept.items.size(), ids.size() + 2 * 8);
    }
}

// ---- Whole books ---------------------------------------------------------

// One gray but for the first pixel, 16 lighter or darker: a cover, not a
// flat picture, whose block averages stay within 1 of the gray.
std::vector<std::uint8_t> marked(int width, int height, std::uint8_t value)
{
    // The sides are widened before multiplying. The picture needs at least one pixel, since the
    // first is written below.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value);
    // Moving towards the middle cannot leave the byte range: 0 becomes 16 and 255 becomes 239.
    // Shrunk by 4 on both sides, a block averages 16 pixels, so the mark shifts its mean by 16 /
    // 16 = 1.
    pixels[0] = static_cast<std::uint8_t>(value < 128 ? value + 16 : value - 16);
    return pixels;
}

std::string marked_png(int width, int height, std::uint8_t value)
{
    return fixtures::encode_png(picture(width, height, PngColour::gray, 8, marked(width, height, value)));
}

// A picture of one gray throughout, which the cover lookup refuses. Tests that expect a cover use
// marked_png instead.
std::string flat_png(int width, int height, std::uint8_t value)
{
    return fixtures::encode_png(
        picture(width, height, PngColour::gray, 8,
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value)));
}

std::string opf(const std::string &metadata, const std::string &manifest)
{
    return fixtures::package_document(metadata, manifest);
}

// The package document with an EPUB 2 guide of those references.
std::string with_guide(const std::string &package, const std::string &references)
{
    // Searches from the end for the closing tag and inserts the guide before it. The package must
    // contain that tag: with npos, substr would throw.
    const std::size_t end = package.rfind("</package>");
    return package.substr(0, end) + "  <guide>" + references + "</guide>\n" + package.substr(end);
}

std::string guide_reference(const std::string &type, const std::string &href)
{
    // Type and href are inserted unescaped. The type is a parameter because the tests vary it:
    // "cover" and "Cover" must both be taken, "title-page" must not.
    return "<reference type=\"" + type + "\" title=\"Cover\" href=\"" + href + "\"/>";
}

// An XHTML page holding body, as calibre and Sigil write cover pages.
std::string page(const std::string &body)
{
    // The body goes in as it is and must be well-formed. The declaration and the DOCTYPE put an
    // external DTD reference in front of the elements, which the reader has to get past to find
    // the picture.
    return "<?xml version='1.0' encoding='utf-8'?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>Cover</title></head><body>" +
           body + "</body></html>";
}

// A book given by its package document and further entries, with the gray that its cover must
// show.
struct BookRow {
    const char *name;
    std::string opf;
    std::vector<ZipEntry> entries;
    std::optional<std::uint8_t> gray; // nothing: no cover expected
    // Last in the struct with a default, so that rows can leave it out.
    std::string opf_name = "OEBPS/content.opf";
};

// Every cover is 16 x 8 of one gray but its first pixel; asked to fit 4 x 4,
// it comes as 4 x 2.
std::vector<BookRow> book_rows()
{
    // The two pictures have different grays, 100 and 60, so the gray of the result tells which
    // candidate was taken, not just that there was a cover.
    const std::string jpeg = fixtures::encode_jpeg(16, 8, 1, marked(16, 8, 100));
    const std::string png = marked_png(16, 8, 60);
    const std::string meta = R"(<meta name="cover" content="c"/>)";
    // The rows go from direct manifest matches through refused hrefs and pictures to the guide.
    // The guide serves when the manifest gives no usable cover: a sound manifest picture wins with
    // 100, a broken one gives way to the guide's 60. The reference may name a page or the picture
    // itself, and a path inside a page is taken from the page's own folder: from
    // text/titlepage.xhtml, ../images/front.png is OEBPS/images/front.png.
    return {
        {"jpeg by meta cover",
         opf(meta, R"(<item id="c" href="images/c.jpg" media-type="image/jpeg"/>)"),
         {{"OEBPS/images/c.jpg", jpeg}},
         100},
        {"png by cover-image",
         opf("", R"(<item id="x" href="x.png" media-type="image/png" properties="cover-image"/>)"),
         {{"OEBPS/x.png", png, true}},
         60},
        {"png by name",
         opf("", R"(<item id="i1" href="img/My_Cover.png" media-type="image/png"/>)"),
         {{"OEBPS/img/My_Cover.png", png}},
         60},
        {"meta names a missing entry, next candidate",
         opf(meta, R"(<item id="c" href="gone.jpg" media-type="image/jpeg"/>
             <item id="y" href="y.png" media-type="image/png" properties="cover-image"/>)"),
         {{"OEBPS/y.png", png}},
         60},
        {"meta content is the picture itself",
         opf(R"(<meta name="cover" content="pic/front.png"/>)", ""),
         {{"OEBPS/pic/front.png", png}},
         60},
        {"percent-encoded href",
         opf(meta, R"(<item id="c" href="my%20cover.png" media-type="image/png"/>)"),
         {{"OEBPS/my cover.png", png}},
         60},
        {"no cover",
         opf("", R"(<item id="t" href="text.xhtml" media-type="application/xhtml+xml"/>)"),
         {{"OEBPS/pic.png", png}},
         std::nullopt},
        {"broken picture",
         opf(meta, R"(<item id="c" href="c.jpg" media-type="image/jpeg"/>)"),
         {{"OEBPS/c.jpg", std::string("\xFF\xD8\xFF\xE0 broken", 11)}},
         std::nullopt},
        {"picture of an unknown format",
         opf(meta, R"(<item id="c" href="c.webp" media-type="image/webp"/>)"),
         {{"OEBPS/c.webp", "RIFF....WEBP"}},
         std::nullopt},
        {"href climbing out",
         opf(meta, R"(<item id="c" href="../../c.png" media-type="image/png"/>)"),
         {{"c.png", png}},
         std::nullopt},
        {"package not XML", "<package><manifest><item id=", {{"OEBPS/cover.png", png}}, std::nullopt},
        // EPUB 2 books whose only cover is the guide's cover page.
        {"the guide's cover page, an img",
         with_guide(opf("", R"(<item id="t" href="text/titlepage.xhtml" media-type="application/xhtml+xml"/>)"),
                    guide_reference("cover", "text/titlepage.xhtml")),
         {{"OEBPS/text/titlepage.xhtml", page(R"(<div><img src="../images/front.png" alt=""/></div>)")},
          {"OEBPS/images/front.png", png}},
         60},
        {"the guide's cover page, an SVG image",
         with_guide(opf("", ""), guide_reference("Cover", "titlepage.xhtml")),
         {{"OEBPS/titlepage.xhtml",
           page(
               R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 16 8">)"
               R"(<image width="16" height="8" xlink:href="front.png"/></svg>)")},
          {"OEBPS/front.png", png}},
         60},
        {"the guide names the picture itself",
         with_guide(opf("", ""), guide_reference("cover", "images/front.png")),
         {{"OEBPS/images/front.png", png}},
         60},
        {"the first picture of the guide's page",
         with_guide(opf("", ""), guide_reference("cover", "p.xhtml")),
         {{"OEBPS/p.xhtml", page(R"(<p>A</p><img src="a.png"/><img src="b.png"/>)")},
          {"OEBPS/a.png", png},
          {"OEBPS/b.png", marked_png(16, 8, 20)}},
         60},
        {"a guide reference of another type",
         with_guide(opf("", ""), guide_reference("title-page", "p.xhtml")),
         {{"OEBPS/p.xhtml", page(R"(<img src="front.png"/>)")}, {"OEBPS/front.png", png}},
         std::nullopt},
        {"the guide's cover page without a picture",
         with_guide(opf("", ""), guide_reference("cover", "p.xhtml")),
         {{"OEBPS/p.xhtml", page("<p>Cover</p>")}, {"OEBPS/front.png", png}},
         std::nullopt},
        {"the guide's cover page climbing out",
         with_guide(opf("", ""), guide_reference("cover", "p.xhtml")),
         {{"OEBPS/p.xhtml", page(R"(<img src="../../front.png"/>)")}, {"front.png", png}},
         std::nullopt},
        {"the manifest's cover before the guide's",
         with_guide(opf(meta, R"(<item id="c" href="c.jpg" media-type="image/jpeg"/>)"),
                    guide_reference("cover", "p.xhtml")),
         {{"OEBPS/c.jpg", jpeg}, {"OEBPS/p.xhtml", page(R"(<img src="front.png"/>)")}, {"OEBPS/front.png", png}},
         100},
        {"the guide's cover after a broken candidate",
         with_guide(opf(meta, R"(<item id="c" href="c.jpg" media-type="image/jpeg"/>)"),
                    guide_reference("cover", "p.xhtml")),
         {{"OEBPS/c.jpg", std::string("\xFF\xD8\xFF\xE0 broken", 11)},
          {"OEBPS/p.xhtml", page(R"(<img src="front.png"/>)")},
          {"OEBPS/front.png", png}},
         60},
    };
}

TEST(BookCover, FindsDecodesAndScales)
{
    int count = 0;
    for (const BookRow &row : book_rows()) {
        SCOPED_TRACE(row.name);
        // The counter gives each book its own file name, as the row names hold spaces and
        // punctuation.
        const auto path =
            fixtures::write_epub("covers/" + std::to_string(count++) + ".epub", row.opf, row.opf_name, row.entries);
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 4, 4));
        // Rows without a cover end here, before the bitmap is dereferenced.
        if (!row.gray) {
            EXPECT_EQ(cover, nullptr);
            continue;
        }
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->width, 4);
        EXPECT_EQ(cover->height, 2);
        EXPECT_EQ(cover->depth, 8);
        // Equal to the width: the rows carry no padding, which the pixel comparisons of the other
        // tests build on.
        EXPECT_EQ(cover->scanline, 4);
        // The tolerance of 2 takes in the mark, which shifts one block's mean by 1, and the small
        // loss of the JPEG coding.
        for (const std::uint8_t value : pixels_of(cover.get())) EXPECT_NEAR(value, *row.gray, 2);
    }
}

// The container entry decides which package is read, not the order of the entries: aaa.opf stands
// before pkg/book.opf and names nothing, so choosing it would give no cover.
TEST(BookCover, ContainerNamesThePackage)
{
    // An earlier ".opf" entry without a cover must not be taken.
    const std::string meta_opf = opf(R"(<meta name="cover" content="c"/>)", R"(<item id="c" href="c.png"/>)");
    const auto path =
        fixtures::write_zip("container.epub", {{"mimetype", "application/epub+zip", true},
                                               {"META-INF/container.xml", fixtures::container_xml("pkg/book.opf")},
                                               {"aaa.opf", opf("", "")},
                                               {"pkg/book.opf", meta_opf},
                                               {"pkg/c.png", marked_png(8, 8, 70)}});
    const Bitmap cover(inkview_test::cover_of(path.c_str(), 8, 8));
    ASSERT_NE(cover, nullptr);
    // PNG is lossless and the 8 x 8 picture fills the 8 x 8 box, so the pixels must match exactly,
    // the marked one (70 + 16 = 86) included.
    EXPECT_EQ(pixels_of(cover.get()), marked(8, 8, 70));
}

// Covers a missing container and one that breaks off after its opening tags. The entry is called
// Book.OPF, so the ending must be matched without regard to case, and c.png is found beside it in
// folder A.
TEST(BookCover, FallsBackToTheFirstPackageEntry)
{
    // No container entry, then a broken one: the first ".opf" entry serves.
    const std::string meta_opf = opf(R"(<meta name="cover" content="c"/>)", R"(<item id="c" href="c.png"/>)");
    const std::vector<std::vector<ZipEntry>> books = {
        {{"mimetype", "application/epub+zip", true}, {"A/Book.OPF", meta_opf}, {"A/c.png", marked_png(8, 8, 50)}},
        {{"mimetype", "application/epub+zip", true},
         {"META-INF/container.xml", "<container><rootfiles>"},
         {"A/Book.OPF", meta_opf},
         {"A/c.png", marked_png(8, 8, 50)}},
    };
    for (std::size_t i = 0; i < books.size(); ++i) {
        SCOPED_TRACE(i);
        const auto path = fixtures::write_zip("fallback-" + std::to_string(i) + ".epub", books[i]);
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
        ASSERT_NE(cover, nullptr);
        // The square picture grows by 120 / 8 = 15 until the width is full; the height stays at
        // 120 of the 160 allowed.
        EXPECT_EQ(cover->width, 120);
        EXPECT_EQ(cover->height, 120);
        // Each source pixel covers 15 x 15: the marked one stays at the top left.
        const std::vector<std::uint8_t> pixels = pixels_of(cover.get());
        // 50 + 16 = 66, the marked pixel's gray.
        EXPECT_EQ(pixels.front(), 66);
        // 14400 - 225 = 14175 pixels keep exactly 50: enlarging repeats pixels and blends nothing
        // at the edges of the mark.
        EXPECT_EQ(std::count(pixels.begin(), pixels.end(), 50), 120 * 120 - 15 * 15);
    }
}

// Rewrites the uncompressed size that the archive declares for one entry,
// in its local header and in the central directory.
std::string with_declared_size(std::string zip, const std::string &name, std::uint32_t size)
{
    // ZIP numbers are little-endian, so the low byte goes first.
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) zip[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // char may be signed: without the casts to uint8_t a byte from 0x80 up would turn negative and
    // spoil the combined length.
    auto get16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<std::uint8_t>(zip[at]) | static_cast<std::uint8_t>(zip[at + 1])
                                                                                 << 8);
    };
    // Looks at each "PK" in the archive; the increment moves past the last match, also after a
    // continue, so the search goes on.
    for (std::size_t at = 0; (at = zip.find("PK", at)) != std::string::npos; ++at) {
        // The letters alone may occur inside an entry's data, so the full four-byte signature is
        // compared.
        const bool local = zip.compare(at, 4, "PK\x03\x04") == 0;
        const bool central = zip.compare(at, 4, "PK\x01\x02") == 0;
        // The name follows the fixed part of the header: 30 bytes in a local header, 46 in the
        // central directory.
        const std::size_t name_at = at + (local ? 30 : 46);
        // The longer header's 46 bytes serve as the bound for both kinds. No local header is lost
        // by this, because the central directory stands behind it. The check must precede the
        // reads of the length and the name.
        if ((!local && !central) || at + 46 > zip.size()) continue;
        const std::size_t length = get16(at + (local ? 26 : 28));
        // The uncompressed size is at offset 22 of a local header and 24 of a central one.
        // Compressed size and CRC stay as they were, so the archive now contradicts itself in just
        // this one value.
        if (zip.compare(name_at, length, name) == 0 && length == name.size()) put32(at + (local ? 22 : 24), size);
    }
    return zip;
}

// Each row damages a book that works, and the lookup must give no cover and a reason that names
// the entry or the archive.
TEST(BookCover, LyingArchivesGiveNothingAndSayWhy)
{
    const std::string png = marked_png(8, 8, 10);
    const std::string meta_opf = opf(R"(<meta name="cover" content="c"/>)", R"(<item id="c" href="c.png"/>)");
    const auto good = fixtures::write_epub("lying/good.epub", meta_opf, "OEBPS/content.opf",
                                           {{"OEBPS/c.png", png, true}, {"OEBPS/d.png", png}});
    // The control: the undamaged archive gives a cover, so the failures below come from the
    // damage.
    ASSERT_NE(Bitmap(inkview_test::cover_of(good.c_str(), 8, 8)), nullptr);
    const std::string archive = fixtures::read_file(good);
    // A second book whose cover is the deflated d.png, because a false size is noticed in
    // different ways for stored and for deflated data.
    const std::string d_opf = opf(R"(<meta name="cover" content="d"/>)", R"(<item id="d" href="d.png"/>)");
    const std::string deflated = fixtures::read_file(
        fixtures::write_epub("lying/deflated.epub", d_opf, "OEBPS/content.opf", {{"OEBPS/d.png", png}}));
    std::string bad_crc = archive;
    // One flipped bit leaves all sizes and headers right, so it is the entry's checksum that gives
    // the damage away.
    bad_crc[bad_crc.find("\x89PNG") + 40] ^= 1; // a pixel byte of the stored picture
    struct Row {
        const char *name;
        std::string bytes;
        std::string reason;
    };
    // The size limits are 32 MiB for a picture and 16 MiB for a package. 20 << 20 is 20971520,
    // below the picture limit, so this row needs the check against what the compressed bytes could
    // expand to. A claim of only 1000 bytes too many passes that check too and is noticed when the
    // data runs out.
    const Row rows[] = {
        {"huge declared picture", with_declared_size(archive, "OEBPS/c.png", 0xFFFFFFF0u),
         "\"OEBPS/c.png\": 4294967280 bytes, over the limit of 33554432"},
        {"stored picture smaller than declared",
         with_declared_size(archive, "OEBPS/c.png", static_cast<std::uint32_t>(png.size() + 1000)),
         "\"OEBPS/c.png\": Zip archive inconsistent"},
        {"deflated picture smaller than declared",
         with_declared_size(deflated, "OEBPS/d.png", static_cast<std::uint32_t>(png.size() + 1000)),
         "\"OEBPS/d.png\": shorter than its declared " + std::to_string(png.size() + 1000) + " bytes"},
        // Refused before a buffer of the declared size is allocated.
        {"deflated picture declared larger than deflate can make",
         with_declared_size(deflated, "OEBPS/d.png", 20u << 20), "\"OEBPS/d.png\": 20971520 bytes, more than its"},
        {"damaged picture", bad_crc, "\"OEBPS/c.png\": CRC error"},
        {"huge declared package", with_declared_size(archive, "OEBPS/content.opf", 0xFFFFFFF0u),
         "\"OEBPS/content.opf\": 4294967280 bytes, over the limit of 16777216"},
        {"cut in half", archive.substr(0, archive.size() / 2), "the archive cannot be opened: Not a zip archive"},
        {"not a zip", std::string(300, 'Z'), "the archive cannot be opened: Not a zip archive"},
        {"empty file", "", "the archive cannot be opened: Not a zip archive"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = fixtures::temp_dir() / "lying" / (std::string(row.name) + ".epub");
        fixtures::write_file(path, row.bytes);
        // Declared inside the loop, so no reason can be left over from the row before.
        std::string reason;
        EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 8, 8, &reason)), nullptr);
        // Compared by its beginning: some reasons go on with details that the rows leave out, such
        // as the figure after "more than its".
        EXPECT_TRUE(reason.starts_with(row.reason)) << reason;
    }
}

// Here the reasons are compared whole. When several candidates fail, their reasons are joined by
// semicolons in the order in which they were tried.
TEST(BookCover, SaysWhyThereIsNone)
{
    const std::string png = marked_png(8, 8, 10);
    // In the third row the meta's item comes first, then the cover-image item, then the two
    // matched by name, and each fails in its own way: missing entry, href outside the archive,
    // flat gray, undecodable bytes. The 1 x 1 picture is flat as well, but its size is what gets
    // reported.
    const struct {
        const char *name;
        std::string opf;
        std::vector<ZipEntry> entries;
        std::string reason;
    } rows[] = {
        {"nothing names a cover",
         opf("", R"(<item id="t" href="t.xhtml"/>)"),
         {},
         "\"OEBPS/content.opf\" names no cover"},
        {"package not XML", "<package><manifest><item id=", {}, "\"OEBPS/content.opf\" is not well-formed XML"},
        {"each candidate's reason, best first",
         opf(R"(<meta name="cover" content="a"/>)", R"(<item id="a" href="gone.png"/>
             <item id="b" href="../../b.png" properties="cover-image"/>
             <item id="cover" href="flat.png" media-type="image/png"/><item id="x" href="cover.txt.png"/>)"),
         {{"OEBPS/flat.png", flat_png(9, 9, 128)}, {"OEBPS/cover.txt.png", "not a picture"}},
         "no entry \"OEBPS/gone.png\"; the href \"../../b.png\" names no entry inside the archive; "
         "\"OEBPS/flat.png\": 9 x 9 pixels of one gray; \"OEBPS/cover.txt.png\": no picture that can be decoded"},
        {"too small",
         opf("", R"(<item id="cover" href="c.png"/>)"),
         {{"OEBPS/c.png", flat_png(1, 1, 0)}},
         "\"OEBPS/c.png\": 1 x 1 pixels, too small for a cover"},
    };
    int count = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto path =
            fixtures::write_epub("why/" + std::to_string(count++) + ".epub", row.opf, "OEBPS/content.opf", row.entries);
        std::string reason;
        EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 8, 8, &reason)), nullptr);
        EXPECT_EQ(reason, row.reason);
    }
    // Without a container entry or any ".opf" entry.
    const auto bare = fixtures::write_zip("why/bare.epub", {{"mimetype", "application/epub+zip", true}});
    std::string reason;
    EXPECT_EQ(Bitmap(inkview_test::cover_of(bare.c_str(), 8, 8, &reason)), nullptr);
    EXPECT_EQ(reason, "no package document: no entry \"META-INF/container.xml\", and no entry name ends in \".opf\"");
}

// GIF, BMP and TIFF pictures that the decoders refuse: 35 bytes claiming
// 30000 x 30000, two bits a pixel, a directory past the end. Nothing is
// printed (the decoders would print the BMP's bit count and the GIF's local
// map); each candidate's reason is the decoder's status.
std::string refused_pictures_opf()
{
    // The three items are candidates for three reasons: a by the meta, b by its property, cover by
    // its id. This fixes the order of their reasons in the combined text.
    return opf(R"(<meta name="cover" content="a"/>)", R"(<item id="a" href="a.gif"/>
        <item id="b" href="b.bmp" properties="cover-image"/><item id="cover" href="cover.tif"/>)");
}

std::vector<ZipEntry> refused_pictures()
{
    // The entry names here must match the hrefs in refused_pictures_opf, or the reasons would
    // speak of missing entries.
    const std::string gif_bomb = hostile::gif_over_the_cover_budget();
    bmp_writer::BmpFile two_bits;
    two_bits.width = 16;
    two_bits.height = 16;
    two_bits.bits = 2;
    // 16 pixels of 2 bits are 4 bytes a row, and 16 rows make 64: the data has the right length,
    // so the bit count alone is to blame.
    two_bits.pixel_data = std::vector<std::uint8_t>(64, 0);
    const auto bmp = bmp_writer::build(two_bits);
    // The TIFF is eight bytes: the little-endian mark, the number 42 (the asterisk) and a
    // directory offset of 0x0FFFFFFF, far behind the end.
    return {{"OEBPS/a.gif", gif_bomb},
            {"OEBPS/b.bmp", std::string(bmp.begin(), bmp.end())},
            {"OEBPS/cover.tif", std::string{'I', 'I', '*', 0, static_cast<char>(0xFF), static_cast<char>(0xFF),
                                            static_cast<char>(0xFF), 0x0F}}};
}

TEST(BookCover, ARefusedPicturePrintsNothingAndGivesTheDecodersStatus)
{
    const auto path =
        fixtures::write_epub("refused.epub", refused_pictures_opf(), "OEBPS/content.opf", refused_pictures());
    std::string reason;
    // The capture starts just before the lookup and ends just after it, so that what it holds
    // comes from this call alone.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 120, 160, &reason)), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The order shows that the lookup went on after each refusal and kept all three statuses.
    EXPECT_EQ(reason, "\"OEBPS/a.gif\": GIF: over the pixel budget; \"OEBPS/b.bmp\": BMP: a form that is not "
                      "supported (Cannot process BMP file with bit count 2); \"OEBPS/cover.tif\": TIFF: bad data (Can "
                      "not read TIFF directory count)");
}

// A picture the decoder cannot read says why, in the decoder's words.
TEST(BookCover, AFaultyGifSaysWhatTheDecoderMet)
{
    // 2 x 1, two global colours; 3-bit codes: clear (4), 0, then 7 where the
    // next table place is 6.
    const std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 2,   0,    1,    0, 0x80, 0,
                                           0,   0,   0,   0,   255, 255, 255, 0x2C, 0,    0, 0,    0,
                                           2,   0,   1,   0,   0,   2,   2,   0xC4, 0x01, 0, 0x3B};
    // The code bytes 0xC4 0x01 are read from the low bits up, three at a time: 100 is 4, the clear
    // code; 000 is colour 0; 111 is 7. With 4 and 5 reserved for clear and end, the next free
    // place is 6, so 7 refers to an entry that cannot exist yet.
    const auto decoded = services::decode_picture(gif, 120, 160);
    EXPECT_FALSE(decoded);
    EXPECT_EQ(decoded.reason(), "GIF: bad data (code 7 too large for 6)");
    std::string reason;
    // The same through the cover lookup, whose pictures are decoded apart.
    const auto path =
        fixtures::write_epub("faulty-gif.epub", opf("", R"(<item id="cover" href="cover.gif"/>)"), "OEBPS/content.opf",
                             {{"OEBPS/cover.gif", std::string(gif.begin(), gif.end())}});
    EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 120, 160, &reason)), nullptr);
    // The decoder's text arrives unchanged behind the quoted entry name.
    EXPECT_EQ(reason, "\"OEBPS/cover.gif\": GIF: bad data (code 7 too large for 6)");
}

// Bad paths and boxes must give no cover instead of a crash, with a reason where one is asked for.
TEST(BookCover, RefusesBadArguments)
{
    const auto path = fixtures::write_epub("args.epub", opf("", R"(<item id="cover" href="c.png"/>)"),
                                           "OEBPS/content.opf", {{"OEBPS/c.png", marked_png(8, 8, 0)}});
    std::string reason;
    EXPECT_EQ(Bitmap(inkview_test::cover_of(nullptr, 120, 160, &reason)), nullptr);
    EXPECT_EQ(reason, "no path");
    // The same string is passed again: a call replaces the text rather than adding to it, or the
    // check of the beginning below would still meet "no path".
    EXPECT_EQ(Bitmap(inkview_test::cover_of("/no/such/book.epub", 120, 160, &reason)), nullptr);
    EXPECT_TRUE(reason.starts_with("the archive cannot be opened: ")) << reason;
    // Zero and negative sides are refused alike. These calls pass no reason, which is optional.
    EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 0, 160)), nullptr);
    EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 120, -1)), nullptr);
    EXPECT_EQ(Bitmap(inkview_test::cover_of(path.c_str(), 70000, 160, &reason)), nullptr);
    EXPECT_EQ(reason, "no cover fits a box of 70000 x 160 pixels");
    // The control: the same book gives a cover with a proper box, so the refusals above were due
    // to the arguments.
    EXPECT_NE(Bitmap(inkview_test::cover_of(path.c_str(), 120, 160)), nullptr);
}

// A black and white 8 x 8 picture, whose grays every decoder agrees on.
const std::vector<std::uint8_t> checkers = [] {
    // Cells two wide and three high: row 0 is 0 0 255 255 0 0 255 255, and row 3 starts with 255.
    // Eight rows hold two full bands and a short one, so the picture changes when turned upside
    // down or mirrored, and a decoder that mixes up rows or columns is noticed. Only 0 and 255
    // occur, which stay the same under any gray weights that add up to one.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) pixels.push_back((x / 2 + y / 3) % 2 ? 255 : 0);
    return pixels;
}();

// The rows of checkers, bottom first when bottom_up.
std::vector<std::vector<std::uint32_t>> checkers_rgb_rows(bool bottom_up)
{
    std::vector<std::vector<std::uint32_t>> rows;
    for (std::size_t y = 0; y < 8; ++y) {
        // For bottom-up storage the first row written is row 7 of the picture.
        const std::size_t row = bottom_up ? 7 - y : y;
        // Adds an empty row, which the loop below fills through back().
        rows.emplace_back();
        for (std::size_t x = 0; x < 8; ++x) rows.back().push_back(checkers[row * 8 + x] ? 0xFFFFFFu : 0u);
    }
    return rows;
}

std::string checkers_bmp()
{
    bmp_writer::BmpFile file;
    file.width = 8;
    file.height = 8; // bottom row stored first
    // A positive height in a BMP means that the bottom row is stored first, so the rows are handed
    // over reversed. Top-first rows would decode upside down, and row 2 of checkers would no
    // longer match.
    file.pixel_data = bmp_writer::pack_rows(24, 8, checkers_rgb_rows(true));
    const auto bytes = bmp_writer::build(file);
    return {bytes.begin(), bytes.end()};
}

std::string checkers_tiff()
{
    std::vector<std::uint32_t> pixels;
    // The top byte is full for black and white alike; only the three colour bytes differ.
    for (const std::uint8_t value : checkers) pixels.push_back(value ? 0xFFFFFFFFu : 0xFF000000u);
    const auto path = fixtures::temp_dir() / "checkers.tif";
    // If the file cannot be written, the empty result gives a book without a readable cover, and
    // the test fails at its null check.
    if (!tiff_fixture::write(path, tiff_fixture::rgb_picture(8, 8, pixels))) return {};
    return fixtures::read_file(path);
}

std::string checkers_gif()
{
    gif::Image image;
    image.width = 8;
    image.height = 8;
    // Index 1 is white and 0 black, matching the order of the two palette entries below.
    for (const std::uint8_t value : checkers) image.indexes.push_back(value ? 1 : 0);
    // One bit would do for two colours, but GIF's LZW coding starts at 2.
    image.min_code_size = 2; // the smallest the format allows
    const std::vector<std::uint8_t> black_white = {0, 0, 0, 255, 255, 255};
    const auto bytes = gif::file(8, 8, black_white, 1, {image});
    return {bytes.begin(), bytes.end()};
}

// The box equals the picture's size, so scaling copies and the decoders' grays can be compared
// exactly. BMP, TIFF and GIF hold colours and PNG holds grays; all four must end in the same
// bytes.
TEST(BookCover, EveryFormatGivesTheSameGrays)
{
    const struct {
        const char *name;
        std::string href;
        std::string bytes;
    } rows[] = {
        {"PNG", "c.png", fixtures::encode_png(picture(8, 8, PngColour::gray, 8, checkers))},
        {"BMP", "c.bmp", checkers_bmp()},
        {"TIFF", "c.tif", checkers_tiff()},
        {"GIF", "c.gif", checkers_gif()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const auto path = fixtures::write_epub(std::string("formats/") + row.name + ".epub",
                                               opf("", R"(<item id="cover" href=")" + row.href + R"("/>)"),
                                               "OEBPS/content.opf", {{"OEBPS/" + row.href, row.bytes}});
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 8, 8));
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->width, 8);
        EXPECT_EQ(cover->height, 8);
        EXPECT_EQ(pixels_of(cover.get()), checkers);
    }
}

// A ZIP is read from its directory at the end, so each shortened file must be refused cleanly at
// whatever byte it stops. The loop starts with an empty file and ends one byte short of the whole.
TEST(BookCover, SurvivesTheBookCutAtEveryOffset)
{
    const std::string meta_opf = opf(R"(<meta name="cover" content="c"/>)", R"(<item id="c" href="c.jpg"/>)");
    const auto whole = fixtures::write_epub("cut/whole.epub", meta_opf, "OEBPS/content.opf",
                                            {{"OEBPS/c.jpg", fixtures::encode_jpeg(8, 8, 3, gradient(8, 8, 3))}});
    const std::string bytes = fixtures::read_file(whole);
    const auto path = fixtures::temp_dir() / "cut" / "part.epub";
    std::size_t covers = 0;
    for (std::size_t keep = 0; keep < bytes.size(); ++keep) {
        // The same file is overwritten in each round; the bitmap of the round before has been
        // released by then.
        fixtures::write_file(path, bytes.substr(0, keep));
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 8, 8));
        // The bool counts as 0 or 1. One sum is checked after the loop instead of one expectation
        // per length.
        covers += cover != nullptr;
    }
    // Only the whole book has its central directory: no part gives a cover.
    EXPECT_EQ(covers, 0u);
    // Without this the zero above would prove little: the uncut book does give a cover.
    EXPECT_NE(Bitmap(inkview_test::cover_of(whole.c_str(), 8, 8)), nullptr);
}

// Cuts the pictures themselves rather than the archive, so the decoders meet data that stops at
// each possible byte.
TEST(CoverDecoding, SurvivesPicturesCutAtEveryOffset)
{
    const std::string jpeg = fixtures::encode_jpeg(8, 8, 3, gradient(8, 8, 3));
    const std::string png = fixtures::encode_png(picture(8, 8, PngColour::rgba, 8, gradient(8, 8, 4)));
    // Iterates over pointers, not copies: the check below tells the two pictures apart by address.
    for (const std::string *bytes : {&jpeg, &png}) {
        const auto whole = services::decode_picture(bytes_of(*bytes), 8, 8);
        ASSERT_TRUE(whole);
        for (std::size_t keep = 0; keep < bytes->size(); ++keep) {
            SCOPED_TRACE(keep);
            // Copied so that ASan sees a read past the cut. A cut that
            // leaves every pixel (a PNG without its trailing checksums and
            // end chunk) may give the whole picture, never a part of it.
            const std::string part = bytes->substr(0, keep);
            const auto image = services::decode_picture(bytes_of(part), 8, 8);
            if (image) {
                // A cut JPEG must be refused at every length; only the PNG may still decode.
                EXPECT_EQ(bytes, &png);
                EXPECT_EQ(image->pixels, whole->pixels);
            }
        }
    }
}

} // namespace
