// The memory entry points of the three decoders on pictures built in code:
// one table row for every status each decoder gives, the budget, the
// message sink, the info calls and the status names.
#include <gtest/gtest.h>

#include <sys/mman.h>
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
    // clang-format off
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, 0x2C, 0, 0, 0, 0, 0,
                   0, 0, 0, 0, 2, static_cast<std::uint8_t>(data.size())};
    // clang-format on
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
    const std::uint32_t entries[9][4] = {{256, 4, 1, width}, {257, 3, 1, height}, {258, 3, 1, 8},
                                         {259, 3, 1, 1},     {262, 3, 1, 1},      {273, 3, height, offsets},
                                         {277, 3, 1, 1},     {278, 3, 1, 1},      {279, 3, height, counts}};
    for (std::size_t i = 0; i < 9; ++i) {
        const std::size_t at = 10 + 12 * i;
        put16(bytes, at, entries[i][0]), put16(bytes, at + 2, entries[i][1]), put32(bytes, at + 4, entries[i][2]);
        put32(bytes, at + 8, entries[i][3]);
    }
    for (std::uint32_t row = 0; row < height; ++row) bytes[123 + 2 * row] = 255;
    bytes.resize(bytes.size() - cut);
    return bytes;
}

Bytes tiff_directory_past_end() { return {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x0F}; }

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

void collect(void *context, const char *text) { static_cast<std::vector<std::string> *>(context)->push_back(text); }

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
                         [](const testing::TestParamInfo<Row> &test) { return std::string(test.param.name); });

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
        const Bytes bytes = decode == lzw_to_gray_from_memory   ? gif()
                            : decode == dib_to_gray_from_memory ? bmp()
                                                                : tiff();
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
                                               "warning: wrong rastersize: 1 bytes\n", "         instead of 2 bytes\n"};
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
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: wrong rastersize: 1 bytes\n         instead of 2 bytes\n");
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
    // 2 + 6 pixels, and the second image's own count.
    {"GifTwoImages", lzw_to_gray_info, gif_of_two_images(), GRAY_DECODED, {3, 2, 2, 8 + GRAY_GIF_FRAME_PIXELS}},
    {"GifNoImages", lzw_to_gray_info, gif_without_images(), GRAY_BAD_DATA, {0, 0, 0, 0}},
    {"GifNotAGif", lzw_to_gray_info, not_a_picture, GRAY_NOT_THIS_FORMAT, {0, 0, 0, 0}},
    {"Bmp", dib_to_gray_info, bmp(30000, 30000, 24, false), GRAY_DECODED, {30000, 30000, 1, 900000000}},
    {"BmpTopDown", dib_to_gray_info, bmp(3, -5), GRAY_DECODED, {3, 5, 1, 15}},
    {"BmpTwoBits", dib_to_gray_info, bmp(2, 1, 2), GRAY_UNSUPPORTED, {0, 0, 0, 0}},
    {"Tiff", tagged_to_gray_info, tiff(), GRAY_DECODED, {2, 1, 1, 2}},
    {"TiffNotATiff", tagged_to_gray_info, not_a_picture, GRAY_NOT_THIS_FORMAT, {0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(FromMemory, Infos, testing::ValuesIn(info_rows),
                         [](const testing::TestParamInfo<InfoRow> &test) { return std::string(test.param.name); });

TEST(FromMemory, TheSecondImageOfAGifCountsTowardsTheBudget)
{
    const Bytes bytes = gif_of_two_images();
    gray_status status;
    const gray_options short_of_one{7 + GRAY_GIF_FRAME_PIXELS, collect, &collected, nullptr, nullptr, 0};
    EXPECT_EQ(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &short_of_one, &status), nullptr);
    EXPECT_EQ(status, GRAY_OVER_BUDGET);
    const gray_options enough{8 + GRAY_GIF_FRAME_PIXELS, collect, &collected, nullptr, nullptr, 0};
    const fixtures::OwnedBitmap bitmap(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &enough, &status));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 3);
}

// ---- Frames against the budget -----------------------------------------------

// `count` images of 1 x 1 (clear, 0, end) after a screen of 1 x 1 with two
// global colours; with `with_pixels` false, images of 0 x 0 without data.
Bytes gif_of_frames(std::size_t count, bool with_pixels = true)
{
    Bytes bytes = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    const std::uint8_t side = with_pixels ? 1 : 0;
    const Bytes one_pixel = {0x2C, 0, 0, 0, 0, side, 0, side, 0, 0, 2, 2, 0x44, 0x01, 0};
    const Bytes empty = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    const Bytes &frame = with_pixels ? one_pixel : empty;
    bytes.reserve(bytes.size() + count * frame.size() + 1);
    for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.push_back(0x3B);
    return bytes;
}

struct FrameRow {
    const char *name;
    std::size_t frames;
    std::uint64_t budget;
    gray_status status;
};

// Each image after the first counts GRAY_GIF_FRAME_PIXELS beside its pixel.
const FrameRow frame_rows[] = {
    {"OneImageAtItsPixel", 1, 1, GRAY_DECODED},
    {"ThreeImagesAtTheirCount", 3, 3 + 2 * GRAY_GIF_FRAME_PIXELS, GRAY_DECODED},
    {"ThreeImagesOneShort", 3, 2 + 2 * GRAY_GIF_FRAME_PIXELS, GRAY_OVER_BUDGET},
    {"ThreeImagesAtTheirPixelsAlone", 3, 3, GRAY_OVER_BUDGET},
    {"AThousandImagesUnderACoverBudget", 1000, std::uint64_t{1} << 26, GRAY_DECODED},
    {"TwentyThousandImagesOverIt", 20000, std::uint64_t{1} << 26, GRAY_OVER_BUDGET},
};

TEST(FromMemory, EveryImageCountsAgainstTheBudget)
{
    for (const FrameRow &row : frame_rows) {
        SCOPED_TRACE(row.name);
        const Bytes bytes = gif_of_frames(row.frames);
        std::vector<std::string> messages;
        const gray_options options{row.budget, collect, &messages, nullptr, nullptr, 0};
        gray_status status = GRAY_BAD_DATA;
        const fixtures::OwnedBitmap bitmap(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &options, &status));
        EXPECT_EQ(status, row.status) << gray_status_name(status);
        gray_info info;
        ASSERT_EQ(lzw_to_gray_info(bytes.data(), bytes.size(), &info), GRAY_DECODED);
        EXPECT_EQ(info.images, row.frames);
        EXPECT_EQ(info.total_pixels, row.frames + (row.frames - 1) * std::uint64_t{GRAY_GIF_FRAME_PIXELS});
        EXPECT_EQ(status == GRAY_OVER_BUDGET, info.total_pixels > row.budget) << "the info's total is the budget's";
    }
}

// The walk of a budgeted decode reads no further than the image that takes
// the total over the budget: here the bytes after it are declared but lie
// in a page that cannot be read, which a walk to the file's end would touch.
TEST(FromMemory, AFileOfEmptyFramesIsRefusedAtTheFrameOverTheBudget)
{
    const std::uint64_t budget = std::uint64_t{1} << 26;
    const std::size_t over_at = budget / GRAY_GIF_FRAME_PIXELS + 2; // the first image over it
    const Bytes bytes = gif_of_frames(over_at, false);
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t readable = (bytes.size() + page - 1) / page * page;
    void *region = mmap(nullptr, readable + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(region, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<unsigned char *>(region) + readable, page, PROT_NONE), 0);
    // The frames end where the readable pages do; the trailer byte and more
    // are claimed in the page after them.
    unsigned char *start = static_cast<unsigned char *>(region) + readable - (bytes.size() - 1);
    std::memcpy(start, bytes.data(), bytes.size() - 1);
    const gray_options options{budget, collect, &collected, nullptr, nullptr, 0};
    gray_status status = GRAY_DECODED;
    EXPECT_EQ(lzw_to_gray_from_memory(start, bytes.size() - 1 + page, &options, &status), nullptr);
    EXPECT_EQ(status, GRAY_OVER_BUDGET);
    munmap(region, readable + page);
}

// An image whose data goes on after its end code in a sub-block of 0x21
// bytes: read as blocks, those bytes are an extension and then an image of
// 1 x 1, which a walk by the sub-block counts does not see.
Bytes gif_with_image_after_early_end()
{
    Bytes bytes = gif();
    bytes.resize(bytes.size() - 2); // the data's 0 and the trailer
    Bytes hidden = {0xF9, 4, 1, 2, 3, 4, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    hidden.resize(0x21, 0);
    bytes.push_back(0x21);
    bytes.insert(bytes.end(), hidden.begin(), hidden.end());
    bytes.push_back(0);
    bytes.push_back(0x3B);
    return bytes;
}

// Comment and graphic control extensions and 0x00 bytes between images.
Bytes gif_with_extensions_between()
{
    Bytes bytes = gif_of_two_images();
    const Bytes between = {0x21, 0xFE, 3, 'a', 'b', 'c', 0, 0, 0x21, 0xF9, 4, 4, 10, 0, 0, 0};
    bytes.insert(bytes.begin() + 34, between.begin(), between.end()); // after the first image's data
    return bytes;
}

struct Read {
    ibitmap *bitmap;
    gray_status status;
    std::vector<std::string> messages;
};

// A budget the file fits changes nothing: the decode that reads the images
// its walk found gives the bitmap, status and messages of the one that
// reads every block itself.
TEST(FromMemory, ABudgetItFitsChangesNothing)
{
    struct File {
        const char *name;
        Bytes bytes;
        std::uint32_t width; // of the result; 0: none
    };
    const File files[] = {
        {"two images", gif_of_two_images(), 3},
        {"five images", gif_of_frames(5), 1},
        {"extensions between images", gif_with_extensions_between(), 3},
        {"an image read after an early end code", gif_with_image_after_early_end(), 1},
        {"data cut short", gif(2, 1, one_code), 2},
        {"code too large", gif(2, 1, {0xC4, 0x01}), 0},
    };
    for (const auto &[name, bytes, width] : files) {
        SCOPED_TRACE(name);
        Read reads[2];
        for (int budgeted = 0; budgeted < 2; ++budgeted) {
            Read &read = reads[budgeted];
            const gray_options options{
                budgeted ? std::uint64_t{1} << 40 : 0, collect, &read.messages, nullptr, nullptr, 0};
            read.bitmap = lzw_to_gray_from_memory(bytes.data(), bytes.size(), &options, &read.status);
        }
        const fixtures::OwnedBitmap plain(reads[0].bitmap), budgeted(reads[1].bitmap);
        EXPECT_EQ(reads[1].status, reads[0].status);
        EXPECT_EQ(reads[1].messages, reads[0].messages);
        ASSERT_EQ(plain != nullptr, budgeted != nullptr);
        ASSERT_EQ(plain != nullptr, width != 0);
        if (!plain) continue;
        EXPECT_EQ(plain->width, width);
        EXPECT_EQ(budgeted->width, plain->width);
        EXPECT_EQ(budgeted->height, plain->height);
        EXPECT_EQ(std::memcmp(ibitmap_pixels(budgeted.get()), ibitmap_pixels(plain.get()),
                              std::size_t{plain->width} * plain->height),
                  0);
    }
    gray_info info;
    EXPECT_EQ(lzw_to_gray_info(gif_with_image_after_early_end().data(), gif_with_image_after_early_end().size(), &info),
              GRAY_DECODED);
    EXPECT_EQ(info.images, 1u) << "the hidden image is meant to be unseen by the walk";
}

// ---- Peak memory ----------------------------------------------------------------

// Two images of width x height, each one code long (decoded in part).
Bytes gif_of_two_large_images(std::uint16_t width, std::uint16_t height)
{
    Bytes bytes = gif(width, height, one_code);
    bytes.pop_back();
    const Bytes second = {0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0x44, 0x01, 0, 0x3B};
    const std::size_t at = bytes.size();
    bytes.insert(bytes.end(), second.begin(), second.end());
    put16(bytes, at + 5, width), put16(bytes, at + 7, height);
    return bytes;
}

long address_space_bytes()
{
    long pages = 0;
    if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGESIZE);
}

constexpr int limit_not_held = 97;

// The status of a decode under `budget` in a child whose address space may
// grow by `room` bytes from what it has before the call, as a gray_status, or
// limit_not_held where the system does not hold the process to it.
int status_with_room(const Bytes &bytes, std::uint64_t budget, std::uint64_t room)
{
    const pid_t child = fork();
    if (child == 0) {
        const gray_options options{budget, [](void *, const char *) {}, nullptr, nullptr, nullptr, 0};
        const auto limit = static_cast<rlim_t>(address_space_bytes()) + static_cast<rlim_t>(room);
        const rlimit address_space{limit, limit};
        if (setrlimit(RLIMIT_AS, &address_space) != 0) _exit(99);
        // Under user emulation the limit may not reach the process.
        void *beyond = std::malloc(static_cast<std::size_t>(room) + (std::size_t{1} << 20));
        if (beyond) _exit(limit_not_held);
        gray_status status = GRAY_DECODED;
        std::free(lzw_to_gray_from_memory(bytes.data(), bytes.size(), &options, &status));
        _exit(static_cast<int>(status));
    }
    int wait_status = 0;
    if (child < 0 || waitpid(child, &wait_status, 0) != child || !WIFEXITED(wait_status)) return 98;
    return WEXITSTATUS(wait_status);
}

std::uint64_t stated_peak(std::uint64_t budget)
{
    return LZW_TO_GRAY_PEAK_BYTES_PER_PIXEL * budget + GRAY_PEAK_FIXED_BYTES;
}

// A decode that spends its whole budget, on large images or on many
// frames, fits the stated peak (address space, so that nothing it maps
// goes uncounted); and it does need memory of the budget's size, which the
// limit is shown to hold it to.
TEST(FromMemory, APictureAtItsBudgetFitsTheStatedPeak)
{
#if BOOKINFO_ADDRESS_SANITIZER
    GTEST_SKIP() << "the sanitizer's shadow memory is address space too";
#else
    struct PeakRow {
        const char *name;
        Bytes bytes;
        gray_status status;
    };
    const PeakRow peak_rows[] = {
        {"two images of 2000 x 1500", gif_of_two_large_images(2000, 1500), GRAY_DECODED_IN_PART},
        {"two thousand images of 1 x 1", gif_of_frames(2000), GRAY_DECODED},
    };
    const Bytes large = gif_of_two_large_images(2000, 1500);
    const std::uint64_t budget = 2 * 3000000 + GRAY_GIF_FRAME_PIXELS;
    const int held = status_with_room(large, budget, budget / 2);
    if (held == limit_not_held) GTEST_SKIP() << "no address-space limit here";
    EXPECT_EQ(held, static_cast<int>(GRAY_OUT_OF_MEMORY));
    for (const PeakRow &row : peak_rows) {
        SCOPED_TRACE(row.name);
        gray_info info;
        ASSERT_EQ(lzw_to_gray_info(row.bytes.data(), row.bytes.size(), &info), GRAY_DECODED);
        EXPECT_EQ(status_with_room(row.bytes, info.total_pixels, stated_peak(info.total_pixels)),
                  static_cast<int>(row.status));
    }
#endif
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
