// The memory entry points of the three decoders on pictures built in code:
// one table row for every status each decoder gives, the budget, the
// message sink, the info calls and the status names.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graydecoders.h"
#include "owned_bitmap.h"

#if BOOKINFO_ADDRESS_SANITIZER
// A block larger than 1 GiB is refused as the system would refuse it.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=1024"; }
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using Decoder = ibitmap *(*)(const void *, std::size_t, const gray_options *, gray_status *);
using Info = gray_status (*)(const void *, std::size_t, gray_info *);

void put16(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    bytes[at] = static_cast<std::uint8_t>(value), bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
void put32(Bytes &bytes, std::size_t at, std::uint32_t value)
{
    put16(bytes, at, value & 0xFFFF), put16(bytes, at + 2, value >> 16);
}

// ---- GIF --------------------------------------------------------------------

// A screen of the image's size, two global colours (black, white), one
// image; LZW with 2-bit codes in 3-bit words: clear (4), 0, 1, end (5).
Bytes gif(std::uint16_t width = 2, std::uint16_t height = 1, Bytes data = {0x44, 0x0A})
{
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
                   0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, static_cast<std::uint8_t>(data.size())};
    put16(bytes, 6, width), put16(bytes, 8, height), put16(bytes, 24, width), put16(bytes, 26, height);
    for (const std::uint8_t byte : data) bytes.push_back(byte);
    bytes.push_back(0);
    bytes.push_back(0x3B);
    return bytes;
}

// clear, 0, end: one pixel where the image has two.
const Bytes one_code = {0x44, 0x01};

Bytes gif_version(const char *version)
{
    Bytes bytes = gif();
    std::memcpy(bytes.data() + 3, version, 3);
    return bytes;
}

Bytes gif_without_images()
{
    Bytes bytes = gif();
    bytes.resize(19);
    bytes.push_back(0x3B);
    return bytes;
}

// ---- BMP --------------------------------------------------------------------

// 24 bits a pixel, bottom-up, rows padded to 4 bytes; the pixels left out
// when `with_pixels` is false: the 54-byte header alone.
Bytes bmp(std::int32_t width = 2, std::int32_t height = 1, std::uint16_t bits = 24, bool with_pixels = true)
{
    Bytes bytes(54, 0);
    bytes[0] = 'B', bytes[1] = 'M';
    put32(bytes, 10, 54);
    put32(bytes, 14, 40);
    put32(bytes, 18, static_cast<std::uint32_t>(width));
    put32(bytes, 22, static_cast<std::uint32_t>(height));
    put16(bytes, 26, 1);
    put16(bytes, 28, bits);
    if (with_pixels) {
        const Bytes row = {0, 0, 0, 255, 255, 255, 0, 0};
        bytes.insert(bytes.end(), row.begin(), row.end());
    }
    put32(bytes, 2, static_cast<std::uint32_t>(bytes.size()));
    return bytes;
}

// ---- TIFF -------------------------------------------------------------------

// Little-endian, one directory of nine entries, then 8-bit gray pixels,
// black then white in each row, from offset 122: one strip a row (their
// offsets and counts as pairs of shorts in the entries). `cut` bytes of
// them left out.
Bytes tiff(std::uint32_t width = 2, std::uint32_t height = 1, std::size_t cut = 0)
{
    Bytes bytes(122 + 2 * height, 0);
    bytes[0] = 'I', bytes[1] = 'I', bytes[2] = 42;
    put32(bytes, 4, 8);
    put16(bytes, 8, 9);
    const std::uint32_t offsets = 122 | (height > 1 ? 124u << 16 : 0);
    const std::uint32_t counts = 2 | (height > 1 ? 2u << 16 : 0);
    const std::uint32_t entries[9][4] = {{256, 4, 1, width},       {257, 3, 1, height}, {258, 3, 1, 8},
                                         {259, 3, 1, 1},           {262, 3, 1, 1},      {273, 3, height, offsets},
                                         {277, 3, 1, 1},           {278, 3, 1, 1},      {279, 3, height, counts}};
    for (std::size_t i = 0; i < 9; ++i) {
        const std::size_t at = 10 + 12 * i;
        put16(bytes, at, entries[i][0]), put16(bytes, at + 2, entries[i][1]), put32(bytes, at + 4, entries[i][2]);
        put32(bytes, at + 8, entries[i][3]);
    }
    for (std::uint32_t row = 0; row < height; ++row) bytes[123 + 2 * row] = 255;
    bytes.resize(bytes.size() - cut);
    return bytes;
}

Bytes tiff_directory_past_end()
{
    return {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x0F};
}

const Bytes not_a_picture = {'h', 'e', 'l', 'l', 'o', ',', ' ', 'w', 'o', 'r', 'l', 'd', '\n'};

// ---- The table ----------------------------------------------------------------

struct Row {
    const char *name;
    Decoder decode;
    Bytes bytes;
    std::uint64_t budget;
    gray_status status;
};

std::vector<std::string> collected;

void collect(void *context, const char *text)
{
    static_cast<std::vector<std::string> *>(context)->push_back(text);
}

void PrintTo(const Row &row, std::ostream *out) { *out << row.name; }

class Statuses : public testing::TestWithParam<Row> {};

TEST_P(Statuses, EachHasARowThatGivesIt)
{
    const Row &row = GetParam();
    std::vector<std::string> messages;
    const gray_options options{row.budget, collect, &messages, "picture", nullptr, 0};
    gray_status status = static_cast<gray_status>(7);
    testing::internal::CaptureStderr();
    const fixtures::OwnedBitmap bitmap(row.decode(row.bytes.data(), row.bytes.size(), &options, &status));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "with a sink nothing goes to stderr";
    EXPECT_EQ(status, row.status) << gray_status_name(status);
    const bool bitmap_expected = row.status == GRAY_DECODED || row.status == GRAY_DECODED_IN_PART;
    EXPECT_EQ(bitmap != nullptr, bitmap_expected);
    if (row.status == GRAY_OVER_BUDGET) {
        EXPECT_TRUE(messages.empty());
    }
}

const Row rows[] = {
    {"GifDecoded", lzw_to_gray_from_memory, gif(), 0, GRAY_DECODED},
    {"GifDecodedWithinItsBudget", lzw_to_gray_from_memory, gif(), 2, GRAY_DECODED},
    {"GifDataEndsEarly", lzw_to_gray_from_memory, gif(2, 1, one_code), 0, GRAY_DECODED_IN_PART},
    {"GifNotAGif", lzw_to_gray_from_memory, not_a_picture, 0, GRAY_NOT_THIS_FORMAT},
    {"GifEmpty", lzw_to_gray_from_memory, {}, 0, GRAY_NOT_THIS_FORMAT},
    {"GifUnknownVersion", lzw_to_gray_from_memory, gif_version("88a"), 0, GRAY_UNSUPPORTED},
    {"GifOverItsBudget", lzw_to_gray_from_memory, gif(), 1, GRAY_OVER_BUDGET},
    {"GifBomb", lzw_to_gray_from_memory, gif(30000, 30000, one_code), std::uint64_t{1} << 26, GRAY_OVER_BUDGET},
    {"GifNoImages", lzw_to_gray_from_memory, gif_without_images(), 0, GRAY_BAD_DATA},
    // clear, 0, then 7 where the next table place is 6.
    {"GifCodeTooLarge", lzw_to_gray_from_memory, gif(2, 1, {0xC4, 0x01}), 0, GRAY_BAD_DATA},
    {"BmpDecoded", dib_to_gray_from_memory, bmp(), 0, GRAY_DECODED},
    {"BmpRowsMissing", dib_to_gray_from_memory, bmp(2, 1, 24, false), 0, GRAY_DECODED_IN_PART},
    {"BmpNotABmp", dib_to_gray_from_memory, not_a_picture, 0, GRAY_NOT_THIS_FORMAT},
    {"BmpTwoBitsAPixel", dib_to_gray_from_memory, bmp(2, 1, 2), 0, GRAY_UNSUPPORTED},
    {"BmpWiderThanABitmap", dib_to_gray_from_memory, bmp(70000, 1), 0, GRAY_UNSUPPORTED},
    {"BmpBomb", dib_to_gray_from_memory, bmp(30000, 30000, 24, false), std::uint64_t{1} << 26, GRAY_OVER_BUDGET},
    {"BmpNegativeWidth", dib_to_gray_from_memory, bmp(-2, 1), 0, GRAY_BAD_DATA},
    {"TiffDecoded", tagged_to_gray_from_memory, tiff(), 0, GRAY_DECODED},
    {"TiffSecondStripCut", tagged_to_gray_from_memory, tiff(2, 2, 2), 0, GRAY_DECODED_IN_PART},
    {"TiffNotATiff", tagged_to_gray_from_memory, not_a_picture, 0, GRAY_NOT_THIS_FORMAT},
    {"TiffWiderThanABitmap", tagged_to_gray_from_memory, tiff(70000), 0, GRAY_UNSUPPORTED},
    {"TiffOnlyStripCut", tagged_to_gray_from_memory, tiff(2, 1, 2), 0, GRAY_BAD_DATA},
    {"TiffOverItsBudget", tagged_to_gray_from_memory, tiff(), 1, GRAY_OVER_BUDGET},
    {"TiffDirectoryPastTheEnd", tagged_to_gray_from_memory, tiff_directory_past_end(), 0, GRAY_BAD_DATA},
};

INSTANTIATE_TEST_SUITE_P(FromMemory, Statuses, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

// Out of memory: a picture whose sides the record holds but whose block the
// system refuses (1 GiB of address space in a child; 32-bit sizes cannot
// hold it at all).
gray_status status_with_little_memory(Decoder decode, const Bytes &bytes)
{
    const pid_t child = fork();
    if (child == 0) {
#if !BOOKINFO_ADDRESS_SANITIZER
        const rlimit limit{rlim_t{1} << 30, rlim_t{1} << 30};
        setrlimit(RLIMIT_AS, &limit);
#endif
        const gray_options options{0, [](void *, const char *) {}, nullptr, nullptr, nullptr, 0};
        gray_status status = GRAY_DECODED;
        ibitmap *bitmap = decode(bytes.data(), bytes.size(), &options, &status);
        std::free(bitmap);
        _exit(static_cast<int>(status));
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status))
        return static_cast<gray_status>(7);
    return static_cast<gray_status>(WEXITSTATUS(wait_status));
}

TEST(FromMemory, OutOfMemoryWhenTheSystemRefusesTheBlock)
{
    EXPECT_EQ(status_with_little_memory(lzw_to_gray_from_memory, gif(65535, 65535, one_code)), GRAY_OUT_OF_MEMORY);
    EXPECT_EQ(status_with_little_memory(dib_to_gray_from_memory, bmp(65535, 65535, 24, false)), GRAY_OUT_OF_MEMORY);
}

TEST(FromMemory, PixelsAreThePathFunctionsOnes)
{
    for (const Decoder decode : {lzw_to_gray_from_memory, dib_to_gray_from_memory, tagged_to_gray_from_memory}) {
        const Bytes bytes = decode == lzw_to_gray_from_memory ? gif() : decode == dib_to_gray_from_memory ? bmp() : tiff();
        gray_status status;
        const fixtures::OwnedBitmap bitmap(decode(bytes.data(), bytes.size(), nullptr, &status));
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(status, GRAY_DECODED);
        EXPECT_EQ(bitmap->width, 2);
        EXPECT_EQ(bitmap->height, 1);
        EXPECT_EQ(bitmap->depth, 8);
        EXPECT_EQ(bitmap->scanline, 2);
        EXPECT_EQ(ibitmap_pixels(bitmap.get())[0], 0);
        EXPECT_EQ(ibitmap_pixels(bitmap.get())[1], 255);
    }
}

// The sink gets each message as the path function prints it: the GIF
// decoder's lines, and libtiff's "module: text." for BMP and TIFF.
TEST(FromMemory, TheSinkGetsEachMessageWhole)
{
    std::vector<std::string> messages;
    const gray_options options{0, collect, &messages, "cover.bmp", nullptr, 0};
    gray_status status;
    const Bytes two_bits = bmp(2, 1, 2);
    testing::internal::CaptureStderr();
    EXPECT_EQ(dib_to_gray_from_memory(two_bits.data(), two_bits.size(), &options, &status), nullptr);
    const Bytes short_gif = gif(2, 1, one_code);
    const fixtures::OwnedBitmap partial(lzw_to_gray_from_memory(short_gif.data(), short_gif.size(), &options, &status));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::vector<std::string> expected = {"cover.bmp: Cannot process BMP file with bit count 2.\n",
                                               "warning: wrong rastersize: 1 bytes\n",
                                               "         instead of 2 bytes\n"};
    EXPECT_EQ(messages, expected);
}

// With no name, a message names nothing: its text comes first, without the
// ": " that would follow a name, for libtiff's messages about a TIFF too.
TEST(FromMemory, AMessageOfNoNameBeginsWithItsText)
{
    const Bytes short_tiff = {'I', 'I', 42, 0}; // the header cut after its mark
    const Bytes two_bits = bmp(2, 1, 2);
    gray_status status;
    for (const char *name : {static_cast<const char *>(nullptr), "cover.tif"}) {
        SCOPED_TRACE(name ? name : "no name");
        const std::string prefix = name ? std::string(name) + ": " : "";
        std::vector<std::string> messages;
        const gray_options to_sink{0, collect, &messages, name, nullptr, 0};
        EXPECT_EQ(tagged_to_gray_from_memory(short_tiff.data(), short_tiff.size(), &to_sink, &status), nullptr);
        EXPECT_EQ(dib_to_gray_from_memory(two_bits.data(), two_bits.size(), &to_sink, &status), nullptr);
        const std::vector<std::string> expected = {prefix + "Cannot read TIFF header.\n",
                                                   prefix + "Cannot process BMP file with bit count 2.\n"};
        EXPECT_EQ(messages, expected);

        const gray_options to_stderr{0, nullptr, nullptr, name, nullptr, 0};
        testing::internal::CaptureStderr();
        EXPECT_EQ(tagged_to_gray_from_memory(short_tiff.data(), short_tiff.size(), &to_stderr, &status), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), prefix + "Cannot read TIFF header.\n");
    }
}

TEST(FromMemory, WithoutASinkMessagesGoWhereThePathFunctionsSendThem)
{
    const Bytes short_gif = gif(2, 1, one_code);
    gray_status status;
    testing::internal::CaptureStderr();
    const fixtures::OwnedBitmap partial(lzw_to_gray_from_memory(short_gif.data(), short_gif.size(), nullptr, &status));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "warning: wrong rastersize: 1 bytes\n         instead of 2 bytes\n");
}

TEST(FromMemory, NullStatusAndNullDataAreAllowed)
{
    const Bytes bytes = gif();
    const fixtures::OwnedBitmap bitmap(lzw_to_gray_from_memory(bytes.data(), bytes.size(), nullptr, nullptr));
    EXPECT_NE(bitmap, nullptr);
    gray_status status = GRAY_DECODED;
    const gray_options quiet{0, collect, &collected, nullptr, nullptr, 0};
    EXPECT_EQ(lzw_to_gray_from_memory(nullptr, 10, &quiet, &status), nullptr);
    EXPECT_EQ(status, GRAY_NOT_THIS_FORMAT);
    EXPECT_EQ(dib_to_gray_from_memory(nullptr, 10, &quiet, &status), nullptr);
    EXPECT_EQ(status, GRAY_NOT_THIS_FORMAT);
    EXPECT_EQ(tagged_to_gray_from_memory(nullptr, 10, &quiet, &status), nullptr);
    EXPECT_EQ(status, GRAY_NOT_THIS_FORMAT);
}

// ---- Info ---------------------------------------------------------------------

struct InfoRow {
    const char *name;
    Info info;
    Bytes bytes;
    gray_status status;
    gray_info expected;
};

void PrintTo(const InfoRow &row, std::ostream *out) { *out << row.name; }

class Infos : public testing::TestWithParam<InfoRow> {};

TEST_P(Infos, GiveTheSizeWithoutDecoding)
{
    const InfoRow &row = GetParam();
    gray_info info{1, 1, 1, 1};
    EXPECT_EQ(row.info(row.bytes.data(), row.bytes.size(), &info), row.status);
    EXPECT_EQ(info.width, row.expected.width);
    EXPECT_EQ(info.height, row.expected.height);
    EXPECT_EQ(info.images, row.expected.images);
    EXPECT_EQ(info.total_pixels, row.expected.total_pixels);
}

// Two images: 2 x 1, then 3 x 2 with its own map of two colours.
Bytes gif_of_two_images()
{
    Bytes bytes = gif();
    bytes.pop_back();
    const Bytes second = {0x2C, 0, 0, 0, 0, 3, 0, 2, 0, 0x80, 0, 0, 0, 255, 255, 255, 2, 2, 0x44, 0x01, 0, 0x3B};
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

const InfoRow info_rows[] = {
    {"Gif", lzw_to_gray_info, gif(), GRAY_DECODED, {2, 1, 1, 2}},
    {"GifBomb", lzw_to_gray_info, gif(30000, 30000, one_code), GRAY_DECODED, {30000, 30000, 1, 900000000}},
    {"GifTwoImages", lzw_to_gray_info, gif_of_two_images(), GRAY_DECODED, {3, 2, 2, 8}},
    {"GifNoImages", lzw_to_gray_info, gif_without_images(), GRAY_BAD_DATA, {0, 0, 0, 0}},
    {"GifNotAGif", lzw_to_gray_info, not_a_picture, GRAY_NOT_THIS_FORMAT, {0, 0, 0, 0}},
    {"Bmp", dib_to_gray_info, bmp(30000, 30000, 24, false), GRAY_DECODED, {30000, 30000, 1, 900000000}},
    {"BmpTopDown", dib_to_gray_info, bmp(3, -5), GRAY_DECODED, {3, 5, 1, 15}},
    {"BmpTwoBits", dib_to_gray_info, bmp(2, 1, 2), GRAY_UNSUPPORTED, {0, 0, 0, 0}},
    {"Tiff", tagged_to_gray_info, tiff(), GRAY_DECODED, {2, 1, 1, 2}},
    {"TiffNotATiff", tagged_to_gray_info, not_a_picture, GRAY_NOT_THIS_FORMAT, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(FromMemory, Infos, testing::ValuesIn(info_rows),
                         [](const testing::TestParamInfo<InfoRow> &info) { return std::string(info.param.name); });

TEST(FromMemory, TheSecondImageOfAGifCountsTowardsTheBudget)
{
    const Bytes bytes = gif_of_two_images();
    gray_status status;
    const gray_options short_of_one{7, collect, &collected, nullptr, nullptr, 0};
    EXPECT_EQ(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &short_of_one, &status), nullptr);
    EXPECT_EQ(status, GRAY_OVER_BUDGET);
    const gray_options enough{8, collect, &collected, nullptr, nullptr, 0};
    const fixtures::OwnedBitmap bitmap(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &enough, &status));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 3);
}

TEST(StatusNames, NameEveryStatus)
{
    const std::vector<std::pair<gray_status, std::string>> names = {
        {GRAY_DECODED, "decoded"},
        {GRAY_DECODED_IN_PART, "decoded in part"},
        {GRAY_NOT_THIS_FORMAT, "not of this format"},
        {GRAY_UNSUPPORTED, "a form that is not supported"},
        {GRAY_OVER_BUDGET, "over the pixel budget"},
        {GRAY_OUT_OF_MEMORY, "out of memory"},
        {GRAY_BAD_DATA, "bad data"},
        {static_cast<gray_status>(7), "unknown status"},
    };
    for (const auto &[status, name] : names) EXPECT_EQ(gray_status_name(status), name);
}

} // namespace
