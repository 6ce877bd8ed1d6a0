// JPEG covers turned upright by their Exif orientation: the eight
// orientations, the DCT shrink chosen for the turned picture, the cover of
// a book, and Exif segments that are missing, foreign or broken, which
// leave the picture as stored.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book_cover_fixture.h"
#include "epub_builder.h"
#include "image_encoders.h"
#include "owned_bitmap.h"
#include "services/services.h"
#include "services/pictures/images.h"

namespace {

namespace services = inkview::services;

std::span<const std::uint8_t> bytes_of(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// A picture of 4 x 2 flat blocks of 8 x 8 pixels, numbered 0 to 7 row by
// row; block n has the gray block_gray(n).
constexpr int block = 8;
int block_gray(int n) { return 20 + 30 * n; }

std::string blocks_jpeg(int columns = 4, int rows = 2)
{
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < rows * block; ++y)
        for (int x = 0; x < columns * block; ++x)
            samples.push_back(static_cast<std::uint8_t>(block_gray((y / block) * columns + x / block)));
    return fixtures::encode_jpeg(columns * block, rows * block, 1, samples);
}

// The picture's blocks as numbers, rows top first; -1 where a block is not
// flat or matches no number.
std::vector<std::vector<int>> blocks_of(const services::GrayImage &image)
{
    std::vector<std::vector<int>> grid(image.height / block, std::vector<int>(image.width / block, -1));
    for (std::size_t by = 0; by < grid.size(); ++by)
        for (std::size_t bx = 0; bx < grid[by].size(); ++bx) {
            const int first = image.pixels[by * block * image.width + bx * block];
            bool flat = true;
            for (std::size_t y = 0; y < block; ++y)
                for (std::size_t x = 0; x < block; ++x)
                    flat = flat && std::abs(image.pixels[(by * block + y) * image.width + bx * block + x] - first) <= 3;
            for (int n = 0; n < 8 && flat; ++n)
                if (std::abs(first - block_gray(n)) <= 3) grid[by][bx] = n;
        }
    return grid;
}

// ---- Building Exif segments ----------------------------------------------

enum class Order { little, big };

struct TiffWriter {
    Order order;
    std::string bytes;
    void u16(std::uint32_t v)
    {
        const char a = static_cast<char>(v & 0xFF), b = static_cast<char>((v >> 8) & 0xFF);
        bytes += order == Order::little ? std::string{a, b} : std::string{b, a};
    }
    void u32(std::uint32_t v)
    {
        if (order == Order::little)
            u16(v & 0xFFFF), u16(v >> 16);
        else
            u16(v >> 16), u16(v & 0xFFFF);
    }
};

struct OrientationEntry {
    std::uint32_t type = 3; // SHORT
    std::uint32_t value = 1;
    std::uint32_t count = 1;
};

// A TIFF structure: the header, then the first directory at offset 8 with
// the one entry; with in_thumbnail the first directory is empty and the
// entry is in the second (the thumbnail's).
std::string tiff_with(Order order, OrientationEntry entry, bool in_thumbnail = false)
{
    TiffWriter tiff{order, order == Order::little ? "II" : "MM"};
    tiff.u16(42);
    tiff.u32(8);
    if (in_thumbnail) {
        tiff.u16(0);
        tiff.u32(14);
    }
    tiff.u16(1);
    tiff.u16(0x0112); // Orientation
    tiff.u16(entry.type);
    tiff.u32(entry.count);
    // A value of up to four bytes sits in the entry, left-justified.
    if (entry.type == 3)
        tiff.u16(entry.value), tiff.u16(0);
    else
        tiff.u32(entry.value);
    tiff.u32(0);
    return tiff.bytes;
}

std::string exif(const std::string &tiff) { return std::string("Exif\0\0", 6) + tiff; }

// The JPEG with APP1 segments inserted straight after its start marker.
std::string with_app1(const std::string &jpeg, const std::vector<std::string> &payloads)
{
    std::string segments;
    for (const std::string &payload : payloads) {
        const std::size_t length = payload.size() + 2;
        segments += std::string("\xFF\xE1", 2);
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        segments += payload;
    }
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

// An XMP packet's segment: it is APP1 too, its name ends in a NUL.
std::string xmp_segment() { return std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x:xmpmeta/>"; }

std::string oriented_jpeg(std::uint32_t orientation, Order order = Order::little)
{
    return with_app1(blocks_jpeg(), {exif(tiff_with(order, {3, orientation}))});
}

// ---- The eight orientations ----------------------------------------------

struct OrientationRow {
    const char *name;
    std::string jpeg;
    std::vector<std::vector<int>> shown; // the stored blocks 0 1 2 3 / 4 5 6 7, as seen
};

std::vector<OrientationRow> orientation_rows()
{
    std::string huge_count = tiff_with(Order::little, {3, 6});
    huge_count.replace(8, 2, "\xFF\xFF"); // 65535 entries claimed, one present
    return {
        {"1 as stored", oriented_jpeg(1), {{0, 1, 2, 3}, {4, 5, 6, 7}}},
        {"2 mirrored left to right", oriented_jpeg(2), {{3, 2, 1, 0}, {7, 6, 5, 4}}},
        {"3 half turn", oriented_jpeg(3), {{7, 6, 5, 4}, {3, 2, 1, 0}}},
        {"4 mirrored top to bottom", oriented_jpeg(4), {{4, 5, 6, 7}, {0, 1, 2, 3}}},
        {"5 transposed", oriented_jpeg(5), {{0, 4}, {1, 5}, {2, 6}, {3, 7}}},
        {"6 quarter turn clockwise", oriented_jpeg(6), {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {"7 transversed", oriented_jpeg(7), {{7, 3}, {6, 2}, {5, 1}, {4, 0}}},
        {"8 quarter turn anticlockwise", oriented_jpeg(8), {{3, 7}, {2, 6}, {1, 5}, {0, 4}}},
        {"6 in a big-endian structure", oriented_jpeg(6, Order::big), {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {"6 after an XMP segment",
         with_app1(blocks_jpeg(), {xmp_segment(), exif(tiff_with(Order::little, {3, 6}))}),
         {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {"the entries present of more claimed",
         with_app1(blocks_jpeg(), {exif(huge_count)}),
         {{4, 0}, {5, 1}, {6, 2}, {7, 3}}},
        {"the first Exif segment decides",
         with_app1(blocks_jpeg(), {exif(tiff_with(Order::little, {3, 3})), exif(tiff_with(Order::little, {3, 6}))}),
         {{7, 6, 5, 4}, {3, 2, 1, 0}}},
    };
}

TEST(JpegOrientation, TurnsThePictureUpright)
{
    for (const OrientationRow &row : orientation_rows()) {
        SCOPED_TRACE(row.name);
        const auto image = services::decode_picture(bytes_of(row.jpeg), 32, 32);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, row.shown[0].size() * block);
        EXPECT_EQ(image->height, row.shown.size() * block);
        EXPECT_EQ(blocks_of(*image), row.shown);
    }
}

// Nothing usable in the Exif data: the picture comes as stored, and always
// comes.
struct StoredRow {
    const char *name;
    std::vector<std::string> segments;
};

std::vector<StoredRow> stored_rows()
{
    std::string past_end = tiff_with(Order::little, {3, 6});
    past_end.replace(4, 4, std::string("\x00\xFF\xFF\x7F", 4)); // first directory far past the end
    std::string cut = tiff_with(Order::little, {3, 6});
    cut.resize(14); // the entry stops after its tag and type
    return {
        {"no segment", {}},
        {"XMP only", {xmp_segment()}},
        {"orientation 0", {exif(tiff_with(Order::little, {3, 0}))}},
        {"orientation 9", {exif(tiff_with(Order::little, {3, 9}))}},
        {"orientation 65535", {exif(tiff_with(Order::big, {3, 65535}))}},
        {"orientation as a LONG", {exif(tiff_with(Order::little, {4, 6}))}},
        {"orientation as text", {exif(tiff_with(Order::little, {2, 0x36, 2}))}},
        {"no value", {exif(tiff_with(Order::little, {3, 6, 0}))}},
        {"only in the thumbnail's directory", {exif(tiff_with(Order::little, {3, 6}, true))}},
        {"directory past the end", {exif(past_end)}},
        {"entry cut short", {exif(cut)}},
        {"Exif header alone", {exif("")}},
        {"not a TIFF structure", {exif(std::string(200, 'x'))}},
        {"shorter than the Exif header", {"Exi"}},
        {"empty segment", {""}},
    };
}

TEST(JpegOrientation, UnusableExifLeavesThePictureAsStored)
{
    const auto plain = services::decode_picture(bytes_of(blocks_jpeg()), 32, 32);
    ASSERT_TRUE(plain);
    ASSERT_EQ(blocks_of(*plain), (std::vector<std::vector<int>>{{0, 1, 2, 3}, {4, 5, 6, 7}}));
    for (const StoredRow &row : stored_rows()) {
        SCOPED_TRACE(row.name);
        const std::string jpeg = with_app1(blocks_jpeg(), row.segments);
        const auto image = services::decode_picture(bytes_of(jpeg), 32, 32);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, plain->width);
        EXPECT_EQ(image->height, plain->height);
        EXPECT_EQ(image->pixels, plain->pixels);
    }
}

TEST(JpegOrientation, SurvivesTheExifSegmentCutAtEveryLength)
{
    // The segment's own length stays right: what libexif gets is cut.
    const std::string tiff = tiff_with(Order::little, {3, 6});
    for (std::size_t keep = 0; keep < tiff.size(); ++keep) {
        SCOPED_TRACE(keep);
        const std::string jpeg = with_app1(blocks_jpeg(), {exif(tiff.substr(0, keep))});
        const auto image = services::decode_picture(bytes_of(jpeg), 32, 32);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width * image->height, 32u * 16u);
    }
}

// A picture lying on its side is shrunk while decoded only as far as the
// upright picture allows: 960 x 480 turned is 480 x 960, which needs 160
// stored columns for a 160-pixel-high box; 1/8 would leave 120.
TEST(JpegOrientation, ShrinksForTheTurnedPicture)
{
    const std::string jpeg = with_app1(fixtures::encode_jpeg(960, 480, 1, std::vector<std::uint8_t>(960 * 480, 90)),
                                       {exif(tiff_with(Order::little, {3, 6}))});
    const auto image = services::decode_picture(bytes_of(jpeg), 120, 160);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120u);
    EXPECT_EQ(image->height, 240u);
}

// A phone photograph of 160 x 120 stored rows, taken upright: the book's
// cover stands 120 x 160, its top the stored picture's left.
TEST(JpegOrientation, BookCoverStandsUpright)
{
    std::vector<std::uint8_t> samples(160 * 120, 230);
    for (std::size_t y = 0; y < 120; ++y)
        for (std::size_t x = 0; x < 16; ++x) samples[y * 160 + x] = 10; // a dark band down the left
    const std::string jpeg =
        with_app1(fixtures::encode_jpeg(160, 120, 1, samples), {exif(tiff_with(Order::little, {3, 6}))});
    const auto path =
        fixtures::write_epub("orientation/phone.epub",
                             fixtures::package_document(R"(<meta name="cover" content="c"/>)",
                                                        R"(<item id="c" href="c.jpg" media-type="image/jpeg"/>)"),
                             "OEBPS/content.opf", {{"OEBPS/c.jpg", jpeg}});
    const fixtures::OwnedBitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->width, 120);
    EXPECT_EQ(cover->height, 160);
    const std::uint8_t *rows = ibitmap_const_pixels(cover.get());
    EXPECT_LT(rows[60], 40) << "the band runs along the top";
    EXPECT_GT(rows[20 * 120 + 60], 200);
    EXPECT_GT(rows[159 * 120 + 60], 200);
}

} // namespace
