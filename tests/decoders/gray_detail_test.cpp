// The first detailed message of a decode, which the memory entry points keep
// in the caller's buffer (gray_options::detail): what it holds for each way a
// GIF goes wrong, that lines which only tell what the decoder met are never
// it, and how the message channel cuts and terminates it.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graydecoders.h"
#include "messages.h"
#include "bmp_writer.h"
#include "owned_bitmap.h"
#include "tiff_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// 2 x 1, two global colours (black, white), one image with 2-bit codes in
// 3-bit words; `data` is its one sub-block.
Bytes gif(Bytes data = {0x44, 0x0A}) // clear (4), 0, 1, end (5)
{
    // clang-format off
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 2,
                   0, 1, 0, 0, 2, static_cast<std::uint8_t>(data.size())};
    // clang-format on
    for (const std::uint8_t byte : data) bytes.push_back(byte);
    bytes.push_back(0);
    bytes.push_back(0x3B);
    return bytes;
}

const Bytes code_too_large = {0xC4, 0x01}; // clear, 0, then 7 where the next place is 6

Bytes with_byte(Bytes bytes, std::size_t at, std::uint8_t value)
{
    bytes[at] = value;
    return bytes;
}

// No global map, and an image without a local one.
Bytes without_maps()
{
    Bytes bytes = gif();
    bytes[10] = 0;
    bytes.erase(bytes.begin() + 13, bytes.begin() + 19);
    return bytes;
}

// The image with a local map of two colours, which the decoder names on a
// line of its own before the fault.
Bytes local_map_then(const Bytes &data)
{
    Bytes bytes = gif(data);
    bytes[28] = 0x80;
    const Bytes map = {0, 0, 0, 255, 255, 255};
    bytes.insert(bytes.begin() + 29, map.begin(), map.end());
    return bytes;
}

void drop(void *, const char *) {}

struct Row {
    const char *name;
    Bytes bytes;
    std::uint64_t budget;
    gray_status status;
    const char *detail;
};

const Row rows[] = {
    {"Decoded", gif(), 0, GRAY_DECODED, ""},
    {"CodeTooLarge", gif(code_too_large), 0, GRAY_BAD_DATA, "code 7 too large for 6"},
    {"LocalMapLineIsNotTheDetail", local_map_then(code_too_large), 0, GRAY_BAD_DATA, "code 7 too large for 6"},
    {"MinimumCodeSizeOutOfRange", with_byte(gif(), 29, 12), 0, GRAY_BAD_DATA, "LZW minimum code size 12 out of range"},
    {"DataEndsEarly", gif({0x44, 0x01}), 0, GRAY_DECODED_IN_PART, "warning: wrong rastersize: 1 bytes"},
    {"NotAGif", {'G', 'I', 'X', '8', '9', 'a'}, 0, GRAY_NOT_THIS_FORMAT, "file is not a GIF file"},
    {"UnknownVersion", with_byte(gif(), 4, '8'), 0, GRAY_UNSUPPORTED, "unknown GIF version number"},
    {"NoColourMap", without_maps(), 0, GRAY_BAD_DATA, "no colormap present for image"},
    {"IllegalBlock", with_byte(gif(), 19, 0x2D), 0, GRAY_BAD_DATA, "illegal GIF block type"},
    {"OverTheBudgetSaysNothing", gif(), 1, GRAY_OVER_BUDGET, ""},
};

class GifDetail : public testing::TestWithParam<Row> {};

TEST_P(GifDetail, IsTheFirstMessageThatSaysWhatWentWrong)
{
    const Row &row = GetParam();
    for (const bool to_sink : {true, false}) {
        SCOPED_TRACE(to_sink ? "messages to a sink" : "messages on stderr");
        char detail[64];
        std::memset(detail, 'x', sizeof detail);
        const gray_options options{row.budget, to_sink ? drop : nullptr, nullptr, nullptr, detail, sizeof detail};
        gray_status status = GRAY_DECODED;
        testing::internal::CaptureStderr();
        const fixtures::OwnedBitmap bitmap(
            lzw_to_gray_from_memory(row.bytes.data(), row.bytes.size(), &options, &status));
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, row.status) << gray_status_name(status);
        EXPECT_STREQ(detail, row.detail);
        if (!to_sink && *row.detail) {
            EXPECT_NE(printed.find(std::string(row.detail) + "\n"), std::string::npos) << printed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FromMemory, GifDetail, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &test) { return std::string(test.param.name); });

// ---- BMP and TIFF -------------------------------------------------------------

using Decoder = ibitmap *(*)(const void *, std::size_t, const gray_options *, gray_status *);

Bytes bmp(std::int16_t bits, std::int32_t width)
{
    bmp_writer::BmpFile file;
    file.width = width, file.height = 1, file.bits = bits;
    file.pixel_data.assign(8, 0x40);
    return bmp_writer::build(file);
}

// 4 x 4 gray in one strip of 16 bytes; cut, the strip lies past the end.
Bytes tiff(std::size_t keep = SIZE_MAX)
{
    Bytes bytes = tiff_fixture::bare_gray_tiff(4, 4, 16);
    if (keep < bytes.size()) bytes.resize(keep);
    return bytes;
}

struct OtherRow {
    const char *name;
    Decoder decode;
    Bytes bytes;
    std::uint64_t budget;
    gray_status status;
    const char *detail;
};

const OtherRow other_rows[] = {
    {"BmpDecoded", dib_to_gray_from_memory, bmp(24, 2), 0, GRAY_DECODED, ""},
    {"BmpNotABmp", dib_to_gray_from_memory, {'B', 'X', 0, 0}, 0, GRAY_NOT_THIS_FORMAT, "File is not BMP"},
    {"BmpBitCount", dib_to_gray_from_memory, bmp(2, 2), 0, GRAY_UNSUPPORTED,
     "Cannot process BMP file with bit count 2"},
    {"BmpWidthZero", dib_to_gray_from_memory, bmp(24, 0), 0, GRAY_DECODED_IN_PART,
     "Wrong image parameters; can't allocate space for scanline buffer"},
    {"TiffDecoded", tagged_to_gray_from_memory, tiff(), 0, GRAY_DECODED, ""},
    {"TiffStripPastTheEnd", tagged_to_gray_from_memory, tiff(116), 0, GRAY_BAD_DATA,
     "Read error on strip 0; got 6 bytes, expected 16"},
    {"TiffOverThePixelBudgetSaysNothing", tagged_to_gray_from_memory, tiff(), 15, GRAY_OVER_BUDGET, ""},
};

class OtherDetail : public testing::TestWithParam<OtherRow> {};

// BMP's messages without the module (the file's name) before them;
// libtiff's first error, its warnings never.
TEST_P(OtherDetail, IsTheFirstErrorMessage)
{
    const OtherRow &row = GetParam();
    for (const bool to_sink : {true, false}) {
        SCOPED_TRACE(to_sink ? "messages to a sink" : "messages to libtiff's handlers");
        char detail[80];
        std::memset(detail, 'x', sizeof detail);
        const gray_options options{row.budget, to_sink ? drop : nullptr, nullptr, nullptr, detail, sizeof detail};
        gray_status status = GRAY_DECODED;
        const TIFFErrorHandler errors = TIFFSetErrorHandler(nullptr);
        const TIFFErrorHandler warnings = TIFFSetWarningHandler(nullptr);
        const fixtures::OwnedBitmap bitmap(row.decode(row.bytes.data(), row.bytes.size(), &options, &status));
        TIFFSetErrorHandler(errors);
        TIFFSetWarningHandler(warnings);
        EXPECT_EQ(status, row.status) << gray_status_name(status);
        EXPECT_STREQ(detail, row.detail);
    }
}

INSTANTIATE_TEST_SUITE_P(FromMemory, OtherDetail, testing::ValuesIn(other_rows),
                         [](const testing::TestParamInfo<OtherRow> &test) { return std::string(test.param.name); });

// A buffer of size 0, or none, is never written.
TEST(GifDetail, NoBufferIsWritten)
{
    const Bytes bytes = gif(code_too_large);
    char detail[8] = "kept";
    const gray_options options{0, drop, nullptr, nullptr, detail, 0};
    gray_status status = GRAY_DECODED;
    EXPECT_EQ(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &options, &status), nullptr);
    EXPECT_EQ(status, GRAY_BAD_DATA);
    EXPECT_STREQ(detail, "kept");
    const gray_options no_buffer{0, drop, nullptr, nullptr, nullptr, 64};
    EXPECT_EQ(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &no_buffer, &status), nullptr);
}

struct CutRow {
    const char *name;
    const char *text;
    std::size_t size;
    const char *kept;
};

// The channel keeps the first text it is given, without its newline, cut
// to the buffer and never inside a UTF-8 sequence.
const CutRow cut_rows[] = {
    {"Whole", "code 7 too large for 6\n", 64, "code 7 too large for 6"},
    {"WithoutNewline", "no newline", 64, "no newline"},
    {"CutToTheBuffer", "code 7 too large for 6\n", 8, "code 7 "},
    {"NewlineDroppedBeforeTheCut", "abc\n", 4, "abc"},
    {"OneByteHoldsTheEnd", "abc", 1, ""},
    {"CutBeforeATwoByteCharacter", "caf\xC3\xA9", 5, "caf"},
    {"CutAfterATwoByteCharacter", "caf\xC3\xA9!", 6, "caf\xC3\xA9"},
    {"CutInsideAThreeByteCharacter", "a\xE2\x82\xAC", 4, "a"},
};

TEST(GifDetail, IsCutAtACharacterAndTerminated)
{
    for (const CutRow &row : cut_rows) {
        SCOPED_TRACE(row.name);
        char detail[80];
        std::memset(detail, 'x', sizeof detail);
        const gray_options options{0, drop, nullptr, nullptr, detail, row.size};
        gray::Messages messages(&options);
        EXPECT_TRUE(messages.wants_detail());
        messages.keep_detail(row.text);
        messages.keep_detail("a later message\n");
        EXPECT_FALSE(messages.wants_detail());
        EXPECT_STREQ(detail, row.kept);
        EXPECT_EQ(detail[row.size], 'x') << "written past the buffer";
    }
}

} // namespace
