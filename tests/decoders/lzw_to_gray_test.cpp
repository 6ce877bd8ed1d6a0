// The GIF decoder on files built in code: container paths, LZW paths (clear
// codes, full tables, the code not yet in the table), every diagnostic, and
// crafted data that would make a careless decoder leave its buffers.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gif_writer.h"
#include "graydecoders.h"
#include "owned_bitmap.h"
#include "regress_inputs.h"

// The module's pixel routine: it writes into the bitmap of the last call.
extern "C" void copy_pixel(int row, int column, unsigned char index);

namespace {

using gif::Bytes;

using BitmapPtr = fixtures::OwnedBitmap;

struct Decoding {
    BitmapPtr bitmap;
    std::string messages;
};

// CTest runs each case in a process of its own, several at a time: the
// process id keeps their files apart.
std::filesystem::path temp_path(const std::string &name)
{
    return std::filesystem::path(::testing::TempDir()) /
           ("lzw_to_gray_" + std::to_string(::getpid()) + "_" + name + ".gif");
}

Decoding decode_path(const std::filesystem::path &path)
{
    testing::internal::CaptureStderr();
    BitmapPtr bitmap(lzw_to_gray(path.c_str()));
    return {std::move(bitmap), testing::internal::GetCapturedStderr()};
}

Decoding decode(const Bytes &bytes, const std::string &name = "case")
{
    const auto path = temp_path(name);
    gif::write_file(path, bytes);
    Decoding result = decode_path(path);
    std::filesystem::remove(path);
    return result;
}

std::vector<std::uint8_t> pixels_of(const ibitmap *bitmap)
{
    const auto *bytes = ibitmap_const_pixels(bitmap);
    return {bytes, bytes + static_cast<std::size_t>(bitmap->width) * bitmap->height};
}

// The gray level of a colour, worked out here on its own: components through
// the 1.5 gamma to 16 bits, weighted 306/601/117, scaled by 2^-18, capped.
int expected_gray(int r, int g, int b)
{
    const auto intensity = [](int c) { return static_cast<long>(65535.0 * std::pow(c / 255.0, 1.5) + 0.5); };
    const long sum = 306 * intensity(r) + 601 * intensity(g) + 117 * intensity(b) + 32768;
    return static_cast<int>(std::min(sum >> 18, 255L));
}

// Palette used by most cases: black, white, mid gray, red.
const Bytes four_colors = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0};
constexpr std::uint8_t black = 0, white = 255, mid_gray = 91, pure_red = 76;

Bytes one_image(const gif::Image &image, const std::string &version = "89a")
{
    return gif::file(image.width, image.height, four_colors, 2, {image}, version);
}

gif::Image image_of(std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t> indexes)
{
    gif::Image image;
    image.width = width;
    image.height = height;
    image.indexes = std::move(indexes);
    image.min_code_size = 2;
    return image;
}

// A file up to the first image's data: header, screen with the four-colour
// global map, descriptor, minimum code size.
Bytes start_of_image(std::uint16_t width, std::uint16_t height, int min_code_size, std::uint8_t packed = 0)
{
    Bytes out = gif::header();
    gif::append(out, gif::screen(width, height, 0x81));
    gif::append(out, gif::color_map(four_colors, 2));
    gif::append(out, gif::image_descriptor(width, height, packed));
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    return out;
}

// Hand-made codes at the widths a decoder reads them.
struct CodeScript {
    explicit CodeScript(int min_code_size) : widths(min_code_size), clear_code(1 << min_code_size) {}
    CodeScript &codes(std::initializer_list<int> list)
    {
        for (int code : list) {
            packer.put(code, widths.width());
            if (code == clear_code)
                widths.clear();
            else
                widths.code();
        }
        return *this;
    }
    Bytes bytes() const { return packer.finish(); }
    gif::CodeWidths widths;
    gif::CodePacker packer;
    int clear_code;
};

struct Case {
    std::string name;
    Bytes file;
    std::string messages;
    bool has_bitmap;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels = {};
};

void check_case(const Case &row)
{
    SCOPED_TRACE(row.name);
    const Decoding result = decode(row.file, row.name);
    EXPECT_EQ(result.messages, row.messages);
    ASSERT_EQ(result.bitmap != nullptr, row.has_bitmap);
    if (!row.has_bitmap) return;
    EXPECT_EQ(result.bitmap->width, row.width);
    EXPECT_EQ(result.bitmap->height, row.height);
    EXPECT_EQ(result.bitmap->depth, 8);
    EXPECT_EQ(result.bitmap->scanline, row.width);
    EXPECT_EQ(pixels_of(result.bitmap.get()), row.pixels);
}

class GifCases : public testing::TestWithParam<Case> {};
TEST_P(GifCases, DecodesAsExpected) { check_case(GetParam()); }

std::string case_name(const testing::TestParamInfo<Case> &info) { return info.param.name; }

// ---- Container: header, maps, blocks ---------------------------------------

Bytes with_trailing(Bytes bytes, std::initializer_list<std::uint8_t> tail)
{
    bytes.pop_back(); // the trailer
    bytes.insert(bytes.end(), tail);
    return bytes;
}

Bytes skipped_blocks_before_image()
{
    Bytes out = gif::header();
    gif::append(out, gif::screen(2, 1, 0x81));
    gif::append(out, gif::color_map(four_colors, 2));
    out.push_back(0x00);
    out.insert(out.end(), {0x21, 0xFE});
    gif::append(out, gif::sub_blocks(Bytes(300, 'x'), 255)); // 255 + 45 bytes, terminator
    out.push_back(0x00);
    const Bytes image = gif::file(2, 1, four_colors, 2, {image_of(2, 1, {1, 3})});
    out.insert(out.end(), image.begin() + 6 + 7 + 12, image.end());
    return out;
}

Bytes two_images()
{
    gif::Image first = image_of(3, 1, {1, 1, 1});
    gif::Image second = image_of(1, 2, {2, 3});
    return gif::file(3, 2, four_colors, 2, {first, second});
}

// The second image uses the global map of two entries; index 3 keeps the
// intensities the first image's local map left there.
Bytes index_beyond_map()
{
    gif::Image first = image_of(1, 1, {0});
    first.local_colors = {10, 10, 10, 20, 20, 20, 30, 30, 30, 0, 0, 255};
    first.local_bits = 2;
    gif::Image second = image_of(2, 1, {1, 3});
    return gif::file(2, 1, Bytes{0, 0, 0, 255, 255, 255}, 1, {first, second});
}

// An image with a local map, then one whose own local map is read before
// its data is refused: the first image's grays come from the first map,
// whatever the tables held when the file was done.
Bytes refused_after_local_map(bool interlaced)
{
    gif::Image first = image_of(1, 3, {0, 1, 3});
    first.local_colors = {0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 0, 0};
    first.local_bits = 2;
    first.interlaced = interlaced;
    Bytes out = gif::file(1, 3, four_colors, 2, {first});
    out.pop_back();
    gif::append(out, gif::image_descriptor(1, 1, 0x81));
    out.insert(out.end(), 12, 255);
    out.insert(out.end(), {12, 1, 0, 0, 0x3B});
    return out;
}

Bytes no_colormap()
{
    Bytes bytes = gif::file(1, 1, {}, 1, {image_of(1, 1, {0})});
    return bytes;
}

std::vector<Case> container_cases()
{
    const gif::Image small = image_of(3, 2, {0, 1, 2, 3, 2, 1});
    const std::vector<std::uint8_t> small_gray = {black, white, mid_gray, pure_red, mid_gray, white};
    gif::Image local = image_of(2, 1, {0, 1});
    local.local_colors = {0, 0, 255, 0, 255, 0};
    local.local_bits = 2;
    return {
        {"Version89a", one_image(small), "", true, 3, 2, small_gray},
        {"Version87a", one_image(small, "87a"), "", true, 3, 2, small_gray},
        {"Version88aRefused", one_image(small, "88a"), "unknown GIF version number\n", false},
        {"LowerCaseSignatureRefused",
         [&] {
             Bytes b = one_image(small);
             b[0] = 'g';
             b[1] = 'i';
             b[2] = 'f';
             return b;
         }(),
         "file is not a GIF file\n", false},
        {"EmptyFile", {}, "file is not a GIF file\n", false},
        {"VersionCutShort", {'G', 'I', 'F', '8', '9'}, "unknown GIF version number\n", false},
        {"HeaderOnly", gif::header(), "", false},
        {"TrailerWithoutImages",
         [] {
             Bytes b = gif::header();
             gif::append(b, gif::screen(1, 1, 0));
             b.push_back(0x3B);
             return b;
         }(),
         "", false},
        {"NoColormap", no_colormap(), "no colormap present for image\n", false},
        {"LocalMapOfSizeFieldOne", one_image(local), "   local colors: 4\n", true, 2, 1, {29, 150}},
        {"IndexBeyondMapKeepsEarlierColours", index_beyond_map(), "   local colors: 4\n", true, 2, 1, {white, 29}},
        {"ZeroBytesAndExtensionsSkipped", skipped_blocks_before_image(), "", true, 2, 1, {white, pure_red}},
        {"TwoImagesGiveTheSecond", two_images(), "", true, 1, 2, {mid_gray, pure_red}},
        {"RefusedImageKeepsEarlierColours",
         refused_after_local_map(false),
         "   local colors: 4\n   local colors: 4\nLZW minimum code size 12 out of range\n",
         true,
         1,
         3,
         {29, 150, 76}},
        {"RefusedImageKeepsEarlierInterlacedColours",
         refused_after_local_map(true),
         "   local colors: 4\n   local colors: 4\nLZW minimum code size 12 out of range\n",
         true,
         1,
         3,
         {29, 76, 150}},
        {"IllegalBlockAfterImage", with_trailing(one_image(small), {0x99}), "illegal GIF block type\n", true, 3, 2,
         small_gray},
        {"EndOfFileInsteadOfTrailer", with_trailing(one_image(small), {}), "", true, 3, 2, small_gray},
        {"EndOfFileInsideExtension", with_trailing(one_image(small), {0x21, 0xF9, 4, 1}), "", true, 3, 2, small_gray},
    };
}
INSTANTIATE_TEST_SUITE_P(Container, GifCases, testing::ValuesIn(container_cases()), case_name);

// ---- LZW data ----------------------------------------------------------------

// Four pixels of a 2x2 image fill the raster at the end of the first
// sub-block; the end code waits in a second one, whose count byte (1) is then
// taken as a block byte.
Bytes raster_full_at_sub_block_end()
{
    CodeScript script(2);
    script.codes({4, 1, 2, 3, 1});
    const std::size_t bits = script.packer.bit_count();
    script.codes({5});
    const Bytes data = script.bytes();
    const std::size_t first = (bits + 7) / 8;
    EXPECT_GT(data.size(), first) << "the end code must reach into the second sub-block";
    Bytes out = start_of_image(2, 2, 2);
    gif::append(out, gif::sub_blocks(std::span(data).first(first), 255, false));
    gif::append(out, gif::sub_blocks(std::span(data).subspan(first)));
    out.push_back(0x3B);
    return out;
}

Bytes data_file(std::uint16_t width, std::uint16_t height, int min_code_size, const Bytes &data,
                std::size_t chunk = 255)
{
    Bytes out = start_of_image(width, height, min_code_size);
    gif::append(out, gif::sub_blocks(data, chunk));
    out.push_back(0x3B);
    return out;
}

// Codes 9 bits wide: after a clear and three literals `avail` is 260.
Bytes code_too_large()
{
    CodeScript script(8);
    script.codes({256, 1, 2, 3, 300, 257});
    Bytes out = gif::header();
    gif::append(out, gif::screen(2, 2, 0x87));
    gif::append(out, gif::color_map(four_colors, 8));
    gif::append(out, gif::image_descriptor(2, 2, 0));
    out.push_back(8);
    gif::append(out, gif::sub_blocks(script.bytes()));
    out.push_back(0x3B);
    return out;
}

// A run of 600 pixels for a 2x2 image, all in one sub-block with the end code.
Bytes data_beyond_raster()
{
    const Bytes data = gif::lzw_encode(Bytes(600, 2), 2);
    EXPECT_LE(data.size(), 255u);
    return data_file(2, 2, 2, data);
}

Bytes width_zero()
{
    CodeScript script(2);
    script.codes({4, 5});
    return data_file(0, 5, 2, script.bytes());
}

// A second image whose first code after the clear names table place 258, left
// by the first image as (1, 1); the code for place 258 then makes 258 its own
// prefix, and unwinding it again never reaches a literal.
Bytes looping_chain()
{
    Bytes out = gif::file(3, 3, four_colors, 2, {[] {
                              auto i = image_of(2, 2, {1, 1, 1, 1});
                              i.min_code_size = 8;
                              return i;
                          }()});
    out.pop_back();
    CodeScript script(8);
    script.codes({256, 258, 258, 258, 257});
    gif::append(out, gif::image_descriptor(3, 3, 0));
    out.push_back(8);
    gif::append(out, gif::sub_blocks(script.bytes()));
    out.push_back(0x3B);
    return out;
}

Bytes with_code_size(int size)
{
    Bytes out = start_of_image(2, 2, size);
    out.insert(out.end(), {1, 0xFF, 0, 0x3B});
    return out;
}

Bytes code_size_missing()
{
    Bytes out = start_of_image(2, 2, 0);
    out.pop_back();
    return out;
}

// The first image completes; the second's code size is refused.
Bytes refused_after_image()
{
    Bytes out = gif::file(1, 1, four_colors, 2, {image_of(1, 1, {3})});
    out.pop_back();
    gif::append(out, gif::image_descriptor(1, 1, 0));
    out.insert(out.end(), {12, 1, 0, 0, 0x3B});
    return out;
}

// The sub-block announces 40 bytes but the file ends after 2: the rest reads
// as zero bits, codes 0 (black) at the growing widths.
Bytes data_cut_by_end_of_file()
{
    CodeScript script(2);
    script.codes({4, 1, 1});
    Bytes out = start_of_image(8, 1, 2);
    out.push_back(40);
    gif::append(out, script.bytes());
    return out;
}

std::vector<Case> lzw_cases()
{
    return {
        {"RasterFullBeforeEndCode",
         raster_full_at_sub_block_end(),
         "raster full before eoi code\nillegal GIF block type\n",
         true,
         2,
         2,
         {white, mid_gray, pure_red, white}},
        {"EarlyTerminator",
         [] {
             CodeScript s(2);
             s.codes({4, 3, 1, 5});
             return data_file(3, 2, 2, s.bytes());
         }(),
         "warning: wrong rastersize: 2 bytes\n         instead of 6 bytes\n",
         true,
         3,
         2,
         {pure_red, white, black, black, black, black}},
        {"CodeTooLarge", code_too_large(),
         "code 300 too large for 260\nwarning: wrong rastersize: 3 bytes\n         instead of 4 bytes\n", false},
        {"DataBeyondRasterDropped",
         data_beyond_raster(),
         "warning: wrong rastersize: 600 bytes\n         instead of 4 bytes\n",
         true,
         2,
         2,
         {91, 91, 91, 91}},
        {"WidthZero", width_zero(), "", true, 0, 5, {}},
        {"LoopingChainStopsImage",
         looping_chain(),
         "string of code 258 longer than 4096 bytes\nwarning: wrong rastersize: 4 bytes\n         instead of 9 bytes\n",
         true,
         2,
         2,
         {white, white, white, white}},
        {"CodeSize12Refused", with_code_size(12), "LZW minimum code size 12 out of range\n", false},
        {"CodeSize255Refused", with_code_size(255), "LZW minimum code size 255 out of range\n", false},
        {"CodeSizeMissing", code_size_missing(), "end of file before the LZW minimum code size\n", false},
        {"RefusedImageKeepsEarlierOne",
         refused_after_image(),
         "LZW minimum code size 12 out of range\n",
         true,
         1,
         1,
         {pure_red}},
        {"DataCutByEndOfFile",
         data_cut_by_end_of_file(),
         "raster full before eoi code\nwarning: wrong rastersize: 59 bytes\n         instead of 8 bytes\n",
         true,
         8,
         1,
         {white, white, black, black, black, black, black, black}},
    };
}
INSTANTIATE_TEST_SUITE_P(Lzw, GifCases, testing::ValuesIn(lzw_cases()), case_name);

// Frames, each with its own local map, after which a last frame fails: the
// result is the last frame completed, in the grays of its own map, whatever
// map the failing frame brought. The kept frame ends early, so its pixels
// never decoded take the gray of its index 0, which is not black here.
struct FramesRow {
    std::string name;
    bool kept_interlaced;
    bool failing_interlaced;
    bool failing_code_too_large; // else its chain loops
};

Bytes frames_then_failure(const FramesRow &row)
{
    const Bytes first_map = {0, 0, 0, 255, 255, 255, 128, 128, 128, 255, 0, 0};
    const Bytes kept_map = {200, 200, 200, 0, 0, 255, 0, 255, 0, 64, 64, 64};
    const Bytes failing_map = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    gif::Image first = image_of(2, 2, {1, 2, 3, 1});
    first.local_colors = first_map, first.local_bits = 2;
    Bytes out = gif::file(4, 4, four_colors, 2, {first});
    out.pop_back();
    // The kept frame, 3 x 4: literals 1 2 3, then code 6 ("1 2"), then the
    // end code: five places of twelve.
    CodeScript kept(2);
    kept.codes({4, 1, 2, 3, 6, 5});
    gif::append(out, gif::image_descriptor(3, 4, static_cast<std::uint8_t>(0x81 | (row.kept_interlaced ? 0x40 : 0))));
    gif::append(out, gif::color_map(kept_map, 2));
    out.push_back(2);
    gif::append(out, gif::sub_blocks(kept.bytes()));
    // The failing frame: a code beyond the table, or a first code after a
    // clear naming place 6 ("1 1"), which the code not yet in the table then
    // makes its own prefix.
    CodeScript failing(2);
    if (row.failing_code_too_large)
        failing.codes({4, 1, 2, 3, 15});
    else
        failing.codes({4, 1, 1, 4, 6, 6, 6});
    gif::append(out,
                gif::image_descriptor(2, 2, static_cast<std::uint8_t>(0x81 | (row.failing_interlaced ? 0x40 : 0))));
    gif::append(out, gif::color_map(failing_map, 2));
    out.push_back(2);
    gif::append(out, gif::sub_blocks(failing.bytes()));
    out.push_back(0x3B);
    return out;
}

TEST(GifFrames, FailingLastFrameKeepsTheGraysOfTheFrameBefore)
{
    const std::vector<FramesRow> rows = {
        {"Plain", false, false, true},
        {"KeptInterlaced", true, false, true},
        {"FailingInterlaced", false, true, true},
        {"BothInterlaced", true, true, true},
        {"LoopingChain", false, false, false},
        {"LoopingChainInterlaced", true, true, false},
    };
    const int light = expected_gray(200, 200, 200), blue = expected_gray(0, 0, 255);
    const int green = expected_gray(0, 255, 0);
    for (const FramesRow &row : rows) {
        SCOPED_TRACE(row.name);
        const Decoding result = decode(frames_then_failure(row), row.name);
        const std::string kept_warning = "warning: wrong rastersize: 5 bytes\n         instead of 12 bytes\n";
        const std::string failure = row.failing_code_too_large
                                        ? "code 15 too large for 8\nwarning: wrong rastersize: 3 bytes\n"
                                          "         instead of 4 bytes\n"
                                        : "string of code 6 longer than 4096 bytes\nwarning: wrong rastersize: "
                                          "6 bytes\n         instead of 4 bytes\n";
        EXPECT_EQ(result.messages,
                  "   local colors: 4\n   local colors: 4\n" + kept_warning + "   local colors: 4\n" + failure);
        ASSERT_NE(result.bitmap, nullptr);
        ASSERT_EQ(result.bitmap->width, 3);
        ASSERT_EQ(result.bitmap->height, 4);
        // File order: 1 2 3 1 2, then seven places never decoded.
        std::vector<std::uint8_t> file_order = {static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                                                static_cast<std::uint8_t>(expected_gray(64, 64, 64)),
                                                static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green)};
        file_order.resize(12, static_cast<std::uint8_t>(light));
        std::vector<std::uint8_t> expected = file_order;
        if (row.kept_interlaced) {
            // Four rows of three: file rows 0 1 2 3 are bitmap rows 0 2 1 3.
            const std::size_t bitmap_row[4] = {0, 2, 1, 3};
            for (std::size_t r = 0; r < 4; ++r)
                for (std::size_t c = 0; c < 3; ++c) expected[bitmap_row[r] * 3 + c] = file_order[r * 3 + c];
        }
        EXPECT_EQ(pixels_of(result.bitmap.get()), expected);
    }
}

// ---- Gray levels -------------------------------------------------------------

TEST(GifGray, ColoursGiveTheirGrayLevels)
{
    struct Row {
        std::uint8_t r, g, b;
        int gray;
    };
    const std::vector<Row> rows = {
        {0, 0, 0, 0},    {255, 255, 255, 255}, {128, 128, 128, 91},  {255, 0, 0, 76},      {0, 255, 0, 150},
        {0, 0, 255, 29}, {64, 64, 64, 32},     {192, 192, 192, 167}, {254, 254, 254, 254}, {1, 1, 1, 0}};
    Bytes colors;
    std::vector<std::uint8_t> indexes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        colors.insert(colors.end(), {rows[i].r, rows[i].g, rows[i].b});
        indexes.push_back(static_cast<std::uint8_t>(i));
        EXPECT_EQ(expected_gray(rows[i].r, rows[i].g, rows[i].b), rows[i].gray) << "row " << i;
    }
    gif::Image image = image_of(static_cast<std::uint16_t>(rows.size()), 1, indexes);
    image.min_code_size = 4;
    const Decoding result = decode(gif::file(image.width, 1, colors, 4, {image}));
    ASSERT_NE(result.bitmap, nullptr);
    const auto pixels = pixels_of(result.bitmap.get());
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(pixels[i], rows[i].gray) << "row " << i;
}

// ---- Round trips through the encoder -------------------------------------------

struct RoundTrip {
    std::string name;
    int width;
    int height;
    int bits; // colour map and minimum code size
    bool interlaced;
    gif::EncodeOptions options;
    std::size_t chunk; // sub-block size
    int distinct;      // how many indexes the picture uses: few give long strings
    std::string messages = "";
};

class GifRoundTrip : public testing::TestWithParam<RoundTrip> {};

std::vector<std::uint8_t> noise(std::size_t count, int distinct, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(count);
    std::uint8_t value = 0;
    for (auto &pixel : out) {
        if (random() % 4 == 0) value = static_cast<std::uint8_t>(random() % static_cast<unsigned>(distinct));
        pixel = value;
    }
    return out;
}

TEST_P(GifRoundTrip, GivesThePixelsBack)
{
    const RoundTrip &row = GetParam();
    const int entries = 1 << row.bits;
    Bytes colors;
    std::vector<std::uint8_t> levels;
    for (int i = 0; i < entries; ++i) {
        const auto c = static_cast<std::uint8_t>(i * 255 / (entries - 1));
        colors.insert(colors.end(), {c, static_cast<std::uint8_t>(255 - c), static_cast<std::uint8_t>(c / 2)});
        levels.push_back(static_cast<std::uint8_t>(expected_gray(c, 255 - c, c / 2)));
    }
    const auto picture = noise(static_cast<std::size_t>(row.width) * static_cast<std::size_t>(row.height),
                               std::min(row.distinct, entries), 7);
    const auto stored = row.interlaced ? gif::interlace_rows(picture, row.width, row.height) : picture;
    const int code_size = std::max(row.bits, 2);
    Bytes out = gif::header();
    gif::append(out, gif::screen(static_cast<std::uint16_t>(row.width), static_cast<std::uint16_t>(row.height),
                                 static_cast<std::uint8_t>(0x80 | (row.bits - 1))));
    gif::append(out, gif::color_map(colors, row.bits));
    gif::append(out, gif::image_descriptor(static_cast<std::uint16_t>(row.width),
                                           static_cast<std::uint16_t>(row.height), row.interlaced ? 0x40 : 0));
    out.push_back(static_cast<std::uint8_t>(code_size));
    gif::append(out, gif::sub_blocks(gif::lzw_encode(stored, code_size, row.options), row.chunk));
    out.push_back(0x3B);

    const Decoding result = decode(out, row.name);
    EXPECT_EQ(result.messages, row.messages);
    ASSERT_NE(result.bitmap, nullptr);
    std::vector<std::uint8_t> expected;
    for (auto index : picture) expected.push_back(levels[index]);
    EXPECT_EQ(pixels_of(result.bitmap.get()), expected);
}

const gif::EncodeOptions clear_when_full{true, true, true};
const gif::EncodeOptions keep_full_table{false, true, true};
const gif::EncodeOptions no_leading_clear{true, false, true};

INSTANTIATE_TEST_SUITE_P(
    Lzw, GifRoundTrip,
    testing::Values(RoundTrip{"Depth1", 37, 23, 1, false, clear_when_full, 255, 2},
                    RoundTrip{"Depth4Interlaced", 31, 29, 4, true, clear_when_full, 255, 16},
                    RoundTrip{"Depth8ClearWhenFull", 300, 200, 8, false, clear_when_full, 255, 256},
                    RoundTrip{"Depth8FullTableKept", 300, 200, 8, false, keep_full_table, 255, 256},
                    RoundTrip{"LongStringsFullTableKept", 400, 300, 2, false, keep_full_table, 255, 2},
                    RoundTrip{"NoLeadingClear", 64, 64, 8, false, no_leading_clear, 255, 40},
                    // The last pixel's code ends a one-byte sub-block: the raster is full
                    // before the end code, whose sub-block count is then a block byte.
                    RoundTrip{"OneByteSubBlocks", 50, 40, 8, false, clear_when_full, 1, 30,
                              "raster full before eoi code\nillegal GIF block type\n"},
                    RoundTrip{"OddSubBlocks", 50, 40, 3, true, clear_when_full, 7, 8},
                    RoundTrip{"InterlacedTenRows", 1, 10, 4, true, clear_when_full, 255, 16},
                    RoundTrip{"InterlacedOneRow", 5, 1, 4, true, clear_when_full, 255, 16}),
    [](const testing::TestParamInfo<RoundTrip> &test) { return test.param.name; });

// Rows 0 to 9 of an interlaced file, given as the index of each row, land on
// bitmap rows 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
TEST(GifInterlace, TenRowsLandInPassOrder)
{
    Bytes colors;
    for (int i = 0; i < 16; ++i) colors.insert(colors.end(), 3, static_cast<std::uint8_t>(i * 16));
    gif::Image image;
    image.width = 1;
    image.height = 10;
    image.interlaced = true;
    image.min_code_size = 4;
    for (int k = 0; k < 10; ++k) image.indexes.push_back(static_cast<std::uint8_t>(k));
    const Decoding result = decode(gif::file(1, 10, colors, 4, {image}));
    ASSERT_NE(result.bitmap, nullptr);
    const int landing[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    const auto pixels = pixels_of(result.bitmap.get());
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(pixels[static_cast<std::size_t>(landing[k])], expected_gray(k * 16, k * 16, k * 16))
            << "raster row " << k;
}

// copy_pixel addresses the last result by its width field and gives the
// same level as the conversion did.
TEST(GifGray, CopyPixelWritesIntoTheLastBitmap)
{
    const Decoding result = decode(one_image(image_of(3, 2, {0, 0, 0, 0, 0, 0})));
    ASSERT_NE(result.bitmap, nullptr);
    copy_pixel(1, 2, 3);
    copy_pixel(0, 1, 2);
    EXPECT_EQ(pixels_of(result.bitmap.get()),
              (std::vector<std::uint8_t>{black, mid_gray, black, black, black, pure_red}));
}

// ---- Calls in sequence, missing files ------------------------------------------

TEST(GifCalls, FailureAfterSuccessGivesNull)
{
    const Decoding good = decode(one_image(image_of(1, 1, {1})), "good");
    ASSERT_NE(good.bitmap, nullptr);
    const Decoding bad = decode(Bytes{'P', 'N', 'G', 0, 0, 0, 0}, "bad");
    EXPECT_EQ(bad.bitmap, nullptr);
    EXPECT_EQ(bad.messages, "file is not a GIF file\n");
}

TEST(GifCalls, MissingFileIsReportedWithItsPath)
{
    const auto path = temp_path("does_not_exist");
    const Decoding result = decode_path(path);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(result.messages, path.string() + ": No such file or directory\n");
}

TEST(GifCalls, DescriptorCutShortIsReportedWithThePath)
{
    Bytes bytes = one_image(image_of(1, 1, {1}));
    bytes.resize(6 + 7 + 12 + 5);
    const auto path = temp_path("descriptor");
    gif::write_file(path, bytes);
    const Decoding result = decode_path(path);
    std::filesystem::remove(path);
    EXPECT_EQ(result.bitmap, nullptr);
    EXPECT_EQ(result.messages.rfind(path.string() + ": ", 0), 0u) << result.messages;
}

// ---- Allocation failures ---------------------------------------------------------

// A 65535 x 65535 image needs two blocks of 4 GiB. In a child process whose
// address space is limited, the raster or the result cannot be had. The
// child's exit status is the gray level of the 1x1 result (red 76, white
// 255), 10 when there was none.
Bytes huge_image_between_small_ones()
{
    CodeScript script(2);
    script.codes({4, 5});
    Bytes out = gif::file(1, 1, four_colors, 2, {image_of(1, 1, {3})});
    out.pop_back();
    gif::append(out, gif::image_descriptor(65535, 65535, 0));
    out.push_back(2);
    gif::append(out, gif::sub_blocks(script.bytes()));
    const Bytes last = gif::file(1, 1, four_colors, 2, {image_of(1, 1, {1})});
    out.insert(out.end(), last.begin() + 6 + 7 + 12, last.end());
    return out;
}

[[noreturn]] void decode_with_address_space(const std::filesystem::path &path, rlim_t bytes)
{
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
    ibitmap *bitmap = lzw_to_gray(path.c_str());
    std::_Exit(!bitmap ? 10 : bitmap->width != 1 ? 11 : ibitmap_pixels(bitmap)[0]);
}

#if BOOKINFO_ADDRESS_SANITIZER
#define SKIP_UNDER_ADDRESS_SANITIZER() GTEST_SKIP() << "the sanitizer's shadow memory needs the whole address space"
#else
#define SKIP_UNDER_ADDRESS_SANITIZER() (void)0
#endif

TEST(GifMemory, RasterThatCannotBeHadEndsTheFile)
{
    SKIP_UNDER_ADDRESS_SANITIZER();
    const auto path = temp_path("huge_raster");
    gif::write_file(path, huge_image_between_small_ones());
    // The first image completes, the raster of the second cannot be had:
    // reading stops there and the first image (index 3, red) is the result.
    EXPECT_EXIT(decode_with_address_space(path, rlim_t{1} << 30), testing::ExitedWithCode(pure_red),
                "^not enough memory for image\n$");
    std::filesystem::remove(path);
}

TEST(GifMemory, ResultThatCannotBeHadLetsReadingGoOn)
{
    SKIP_UNDER_ADDRESS_SANITIZER();
    if (sizeof(void *) < 8) GTEST_SKIP() << "needs a 64-bit address space: the raster alone takes 4 GiB of it";
    const auto path = temp_path("huge_result");
    gif::write_file(path, huge_image_between_small_ones());
    // The second image decodes into its raster, its result cannot be had;
    // the third image completes and is the result.
    EXPECT_EXIT(decode_with_address_space(path, rlim_t{6} << 30), testing::ExitedWithCode(white),
                "^warning: wrong rastersize: 0 bytes\n         instead of 4294836225 bytes\n"
                "not enough memory for image\n$");
    std::filesystem::remove(path);
}

// ---- Every cut of a file, every regression input --------------------------------

TEST(GifRobustness, EveryTruncationDecodesOrFails)
{
    gif::Image first = image_of(5, 4, {0, 1, 2, 3, 0, 1, 2, 3, 3, 3, 3, 3, 0, 0, 0, 0, 1, 2, 1, 2});
    first.local_colors = four_colors;
    first.local_bits = 2;
    gif::Image second = image_of(4, 3, {3, 2, 1, 0, 0, 1, 2, 3, 1, 1, 1, 1});
    second.interlaced = true;
    const Bytes whole = gif::file(5, 4, four_colors, 2, {first, second});
    for (std::size_t size = 0; size <= whole.size(); ++size) {
        SCOPED_TRACE("cut at " + std::to_string(size));
        const Decoding result = decode(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), "cut");
        if (result.bitmap) {
            EXPECT_TRUE((result.bitmap->width == 5 && result.bitmap->height == 4) ||
                        (result.bitmap->width == 4 && result.bitmap->height == 3));
        }
    }
}

TEST(GifRobustness, RegressionInputsDecodeOrFail)
{
    const std::filesystem::path folder = std::filesystem::path(BOOKINFO_REGRESS_DIR) / "gif";
    for (const fixtures::RegressInput &input : fixtures::regress_inputs(folder, ".gif")) {
        SCOPED_TRACE(input.path.filename().string());
        const Decoding result = decode_path(input.path);
        ASSERT_EQ(result.bitmap == nullptr, input.refused);
        if (!result.bitmap) continue;
        EXPECT_EQ(result.bitmap->width, input.width);
        EXPECT_EQ(result.bitmap->height, input.height);
        EXPECT_EQ(result.bitmap->depth, 8);
    }
}

} // namespace

// ---- Against a plain reference decoder ------------------------------------------

namespace reference {

// The format's textbook decoder, byte for byte as the decoder must behave:
// string unwinding on a stack, tables kept across images, output past the
// raster dropped, and the same messages.
struct Tables {
    int prefix[4096] = {};
    std::uint8_t suffix[4096] = {};
};

struct Result {
    std::vector<std::uint8_t> raster;
    std::string messages;
    bool code_error = false;
    std::size_t blocks_read = 0;
};

Result decode(Tables &t, int datasize, const std::vector<Bytes> &blocks, std::size_t pixels)
{
    Result r;
    r.raster.assign(pixels, 0);
    const int clear = 1 << datasize, eoi = clear + 1;
    int codesize = datasize + 1, codemask = (1 << codesize) - 1, avail = clear + 2, oldcode = -1;
    std::uint8_t firstchar = 0;
    for (int c = 0; c < clear; ++c) t.prefix[c] = 0, t.suffix[c] = static_cast<std::uint8_t>(c & 0xFF);
    std::uint64_t fill = 0;
    const auto put = [&](std::uint8_t byte) {
        if (fill < pixels) r.raster[static_cast<std::size_t>(fill)] = byte;
        ++fill;
    };
    std::uint32_t acc = 0;
    int bits = 0;
    bool done = false;
    for (const Bytes &block : blocks) {
        ++r.blocks_read;
        for (std::uint8_t byte : block) {
            acc += static_cast<std::uint32_t>(byte) << bits;
            bits += 8;
            while (!done && bits >= codesize) {
                int code = static_cast<int>(acc & static_cast<std::uint32_t>(codemask));
                acc >>= codesize;
                bits -= codesize;
                if (code == eoi) {
                    done = true;
                    break;
                }
                if (code == clear) {
                    codesize = datasize + 1, codemask = (1 << codesize) - 1, avail = clear + 2, oldcode = -1;
                    continue;
                }
                if (oldcode == -1) {
                    put(t.suffix[code]);
                    oldcode = code;
                    firstchar = static_cast<std::uint8_t>(code & 0xFF);
                    continue;
                }
                if (code > avail) {
                    r.messages += "code " + std::to_string(code) + " too large for " + std::to_string(avail) + "\n";
                    r.code_error = done = true;
                    break;
                }
                const int incoming = code;
                std::uint8_t stack[4097];
                std::size_t depth = 0;
                if (code == avail) stack[depth++] = firstchar, code = oldcode;
                while (code > clear && depth < 4096) stack[depth++] = t.suffix[code], code = t.prefix[code];
                if (depth >= 4096) {
                    r.messages += "string of code " + std::to_string(incoming) + " longer than 4096 bytes\n";
                    r.code_error = done = true;
                    break;
                }
                firstchar = t.suffix[code];
                stack[depth++] = firstchar;
                if (avail < 4096) {
                    t.prefix[avail] = oldcode, t.suffix[avail] = firstchar, ++avail;
                    if ((avail & codemask) == 0 && avail < 4096) ++codesize, codemask += avail;
                }
                oldcode = incoming;
                while (depth > 0) put(stack[--depth]);
            }
            if (done) break;
        }
        if (done) break;
        if (fill >= pixels) {
            r.messages += "raster full before eoi code\n";
            break;
        }
    }
    if (fill != pixels)
        r.messages += "warning: wrong rastersize: " + std::to_string(fill) + " bytes\n         instead of " +
                      std::to_string(pixels) + " bytes\n";
    return r;
}

} // namespace reference

// Random code streams, valid or not, after a first image that defines every
// table place: first codes naming older places, the code not yet in the
// table, clear codes, a table kept full, chains that loop, output past the
// raster. The decoder must match the reference byte for byte. Minimum code
// sizes of 0 and 1 give code masks that are not 2 to the width minus 1 once
// the width has grown (with 1: 3, then 11 at 8 places, 27 at 16).
struct StreamRow {
    int datasize;
    int rounds;
    unsigned seed;
};

class GifReference : public testing::TestWithParam<StreamRow> {};

TEST_P(GifReference, RandomCodeStreamsMatchTheReference)
{
    const int datasize = GetParam().datasize;
    const int clear = 1 << datasize, eoi = clear + 1;
    Bytes colors;
    std::vector<std::uint8_t> levels;
    for (int i = 0; i < 256; ++i) {
        colors.insert(colors.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                                     static_cast<std::uint8_t>(255 - i)});
        levels.push_back(static_cast<std::uint8_t>(expected_gray(i, (i * 7) & 0xFF, 255 - i)));
    }
    std::mt19937 random(GetParam().seed);
    const auto filler = noise(60000, 256, 3);
    const Bytes filler_data = gif::lzw_encode(filler, 8, keep_full_table);
    reference::Tables after_filler;
    reference::decode(after_filler, 8, {filler_data}, filler.size());
    for (int round = 0; round < GetParam().rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        reference::Tables tables = after_filler;

        CodeScript script(datasize);
        const int codes = 1 + static_cast<int>(random() % 3000);
        bool first = true;
        for (int k = 0; k < codes; ++k) {
            const unsigned pick = static_cast<unsigned>(random() % 100);
            int code;
            if (pick < 2)
                code = clear;
            else if (pick == 2 && !first && random() % 50 == 0)
                code = script.widths.avail() + 1;
            else if (first)
                code = static_cast<int>(random() % (2u << datasize));
            else if (pick < 30)
                code = script.widths.avail();
            else if (pick < 60)
                code = static_cast<int>(random() % static_cast<unsigned>(clear));
            else
                code = static_cast<int>(random() % static_cast<unsigned>(script.widths.avail()));
            if (code == eoi) code = eoi + 1;
            if (k == codes - 1 && random() % 2) code = eoi;
            script.codes({code});
            first = code == clear;
        }
        const Bytes data = script.bytes();
        // Now and then sub-blocks of one to three bytes, so that codes are
        // split over two or three of them at every bit offset.
        const std::size_t chunk = round % 8 == 0 ? 1 + random() % 3 : 1 + random() % 255;
        std::vector<Bytes> blocks;
        for (std::size_t at = 0; at < data.size(); at += chunk)
            blocks.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(std::min(data.size(), at + chunk)));
        const auto width = static_cast<std::uint16_t>(1 + random() % 200);
        const auto height = static_cast<std::uint16_t>(1 + random() % 100);
        const reference::Result expected = reference::decode(tables, datasize, blocks, std::size_t{width} * height);

        Bytes file = gif::header();
        gif::append(file, gif::screen(300, 200, 0x87));
        gif::append(file, gif::color_map(colors, 8));
        gif::append(file, gif::image_descriptor(300, 200, 0));
        file.push_back(8);
        gif::append(file, gif::sub_blocks(filler_data));
        gif::append(file, gif::image_descriptor(width, height, 0));
        file.push_back(static_cast<std::uint8_t>(datasize));
        gif::append(file, gif::sub_blocks(data, chunk));
        file.push_back(0x3B);

        // The reading of the file goes on after the last sub-block decoding
        // read: the next count byte, or the terminator, is a block byte.
        std::string messages = expected.messages;
        if (!expected.code_error && expected.blocks_read < blocks.size()) {
            const std::size_t next_count = blocks[expected.blocks_read].size();
            if (next_count == 0x21 || next_count == 0x2C || next_count == 0x3B) continue;
            messages += "illegal GIF block type\n";
        }
        const Decoding result = decode(file, "reference");
        EXPECT_EQ(result.messages, messages);
        ASSERT_NE(result.bitmap, nullptr);
        if (expected.code_error) {
            EXPECT_EQ(result.bitmap->width, 300); // the first image stays
            continue;
        }
        ASSERT_EQ(result.bitmap->width, width);
        std::vector<std::uint8_t> grays;
        for (auto index : expected.raster) grays.push_back(levels[index]);
        EXPECT_EQ(pixels_of(result.bitmap.get()), grays);
    }
}

INSTANTIATE_TEST_SUITE_P(CodeSizes, GifReference,
                         testing::Values(StreamRow{8, 300, 2024}, StreamRow{2, 150, 7}, StreamRow{1, 150, 11},
                                         StreamRow{0, 100, 13}),
                         [](const testing::TestParamInfo<StreamRow> &test) {
                             return "MinimumCodeSize" + std::to_string(test.param.datasize);
                         });
