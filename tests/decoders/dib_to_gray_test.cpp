// dib_to_gray over small BMP files built in code: header forms, bit counts,
// row orders, colour tables, bit fields, RLE8/RLE4 grammar, every message,
// faults injected into the file and allocation calls, unsafe sizes, cut
// files, and the inputs kept in tests/regress/bmp.
#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "dib_rows.h"
#include "graydecoders.h"
#include "regress_inputs.h"

namespace fs = std::filesystem;
using bmp_writer::BmpFile;
using Bytes = std::vector<std::uint8_t>;
using Rows = std::vector<std::vector<std::uint32_t>>;

// ---- Fault injection --------------------------------------------------------
// The executable's own definitions of these calls take precedence over those
// of the C library and libtiff. They pass every call through unless a test
// arms a fault; faults are matched by file position or allocation size, so
// that they hit exactly the call a case aims at.
namespace faults {
std::int64_t seek_offset = -1;     // lseek64 to this offset fails
std::int64_t read_position = -1;   // read starting at this position fails
std::int64_t allocation_size = -1; // _TIFFmalloc of this size fails
long file_calls = 0;               // lseek64 and read calls made
bool refuse_mapping = false;       // mmap64 of a file fails

// With a fault armed the file cannot be mapped either, so that its rows
// are read, where the fault can hit them.
bool mapping_refused() { return refuse_mapping || seek_offset >= 0 || read_position >= 0 || allocation_size >= 0; }

void clear()
{
    seek_offset = read_position = allocation_size = -1;
    refuse_mapping = false;
}
} // namespace faults

extern "C" off64_t lseek64(int fd, off64_t offset, int whence) noexcept
{
    using Real = off64_t (*)(int, off64_t, int);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "lseek64"));
    ++faults::file_calls;
    if (whence == SEEK_SET && offset == faults::seek_offset) {
        errno = EINVAL;
        return -1;
    }
    return real(fd, offset, whence);
}

extern "C" ssize_t read(int fd, void *buffer, size_t size)
{
    using Real = ssize_t (*)(int, void *, size_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
    ++faults::file_calls;
    if (faults::read_position >= 0 && lseek64(fd, 0, SEEK_CUR) == faults::read_position) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, size);
}

extern "C" void *mmap64(void *address, size_t length, int protection, int flags, int fd, off64_t offset) noexcept
{
    using Real = void *(*)(void *, size_t, int, int, int, off64_t);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "mmap64"));
    if (fd >= 0 && faults::mapping_refused()) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    return real(address, length, protection, flags, fd, offset);
}

// This one replaces the library's function instead of calling on to it. The memory must come from
// malloc because libtiff's _TIFFfree passes it to free. Sizes of zero or less give null, so a
// working buffer of no bytes counts as a failed allocation.
extern "C" void *_TIFFmalloc(tmsize_t size)
{
    if (size == faults::allocation_size || size <= 0) return nullptr;
    return std::malloc(static_cast<std::size_t>(size));
}

namespace {

// ---- Running the decoder -----------------------------------------------------

struct Message {
    // The first argument given to the error handler; the decoder is expected to put the path of
    // the file there.
    std::string module;
    std::string text;
};

// A libtiff error handler of this type gets no pointer to user data, so the messages have to be
// collected in a global. decode_path empties it before each decoding.
std::vector<Message> messages;

void capture_message(const char *module, const char *format, va_list arguments)
{
    // The argument list is valid only during the call, so the text is formatted at once. A message
    // of 512 bytes or more would be cut, not overrun the buffer.
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    // A null module is stored as an empty text, since a std::string cannot be built from a null
    // pointer.
    messages.push_back({module ? module : "", text});
}

// A copy of all that the tests look at, so that the bitmap itself can be freed before any check
// runs. The defaults describe a null result; the sizes and pixels stay zero and empty in that
// case.
struct Decoded {
    bool null = true;
    unsigned width = 0, height = 0, depth = 0, scanline = 0;
    Bytes pixels;
    std::vector<std::string> messages;
    // Stays true when no message came, so tests that expect messages must also compare their list.
    bool module_is_path = true;
    bool file_closed = true;
};

// Counts the entries that Linux lists for the process. The listing itself holds a descriptor open
// and is counted too, but equally in both counts that decode_path compares, so the difference is
// not affected.
std::size_t open_descriptors()
{
    const auto entries = fs::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(fs::begin(entries), fs::end(entries)));
}

// Runs the decoder once under the capturing handler and gathers the outcome. The descriptor count
// is taken right before the call and again right after it, so that a difference can come only from
// a file the decoder left open or closed once too often.
Decoded decode_path(const fs::path &path)
{
    messages.clear();
    const TIFFErrorHandler previous = TIFFSetErrorHandler(capture_message);
    const std::size_t descriptors = open_descriptors();
    ibitmap *bitmap = dib_to_gray(path.c_str());
    Decoded decoded;
    decoded.file_closed = open_descriptors() == descriptors;
    TIFFSetErrorHandler(previous);
    // Disarmed here, before the null check, so that a refused picture does not leave its fault
    // behind.
    faults::clear();
    for (const Message &message : messages) {
        decoded.messages.push_back(message.text);
        // One message with another module is enough to turn the flag false for good.
        decoded.module_is_path = decoded.module_is_path && message.module == path.string();
    }
    if (!bitmap) return decoded;
    decoded.null = false;
    decoded.width = bitmap->width, decoded.height = bitmap->height;
    decoded.depth = bitmap->depth, decoded.scanline = bitmap->scanline;
    const std::uint8_t *pixels = ibitmap_const_pixels(bitmap);
    // Takes the rows as unpadded; that the row length equals the width is checked by
    // expect_picture. A side of 0 gives an empty copy.
    decoded.pixels.assign(pixels, pixels + std::size_t{decoded.width} * decoded.height);
    // The decoder hands the bitmap over to its caller as one block, which is released with free.
    std::free(bitmap);
    return decoded;
}

// One folder a process (ctest runs each case in its own), removed at exit.
struct ScratchFolder {
    // The process id keeps test processes that run at the same time from writing to each other's
    // picture.
    fs::path path = fs::temp_directory_path() / ("dib_to_gray_test." + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(path); }
    ~ScratchFolder()
    {
        // The overload with an error code does not throw on a file system error, which inside a
        // destructor would end the program.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// The folder is made on the first call and lives until the process exits. The path is the same
// every time, so a test writes its file, decodes it and removes it before the next one is written.
fs::path scratch_file()
{
    static const ScratchFolder folder;
    return folder.path / "picture.bmp";
}

Decoded decode_bytes(const Bytes &bytes)
{
    const fs::path path = scratch_file();
    bmp_writer::write_file(path, bytes);
    Decoded decoded = decode_path(path);
    fs::remove(path);
    return decoded;
}

// The same file's grays through the memory entry point.
Bytes decode_in_memory(const Bytes &bytes)
{
    const gray_options options{0, [](void *, const char *) {}, nullptr, nullptr, nullptr, 0};
    gray_status status = GRAY_BAD_DATA;
    ibitmap *bitmap = dib_to_gray_from_memory(bytes.data(), bytes.size(), &options, &status);
    Bytes pixels;
    if (bitmap)
        pixels.assign(ibitmap_const_pixels(bitmap),
                      ibitmap_const_pixels(bitmap) + std::size_t{bitmap->width} * bitmap->height);
    std::free(bitmap);
    return pixels;
}

// The file with its pixel data offset field replaced.
Bytes at_offset(Bytes bytes, std::uint32_t offset)
{
    // The offset lies in bytes 10 to 13, lowest byte first: 100000 is 0x000186A0 and is stored as
    // A0 86 01 00. The file must therefore have at least 14 bytes.
    for (int k = 0; k < 4; ++k) bytes[10 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(offset >> (8 * k));
    return bytes;
}

Bytes cut(Bytes bytes, std::size_t length)
{
    // Without the minimum, a length beyond the end would make resize append zero bytes instead of
    // leaving the file whole.
    bytes.resize(std::min(length, bytes.size()));
    return bytes;
}

// ---- Fixtures ---------------------------------------------------------------------

// Gray of 0xRRGGBB for the expectations: the weights written out once more.
constexpr std::uint8_t gray(std::uint32_t rgb)
{
    // The red part is not masked, so the top byte of the argument must be 0. Halves round up:
    // 0x0000FF gives (117 * 255 + 512) >> 10 = 29, and 0x808080 gives 128.
    return static_cast<std::uint8_t>((306 * (rgb >> 16) + 601 * ((rgb >> 8) & 0xFF) + 117 * (rgb & 0xFF) + 512) >> 10);
}

constexpr std::uint8_t W = 255; // a pixel without data

// The rows are given in the order in which the file stores them, not as they appear: with a
// positive height the first one is the bottom of the picture.
BmpFile paletted(std::uint32_t info_size, std::int16_t bits, std::int32_t width, std::int32_t height,
                 std::vector<bmp_writer::Bgr> palette, const Rows &rows)
{
    BmpFile file;
    file.info_size = info_size;
    file.width = width, file.height = height, file.bits = bits;
    file.palette = std::move(palette);
    file.pixel_data = bmp_writer::pack_rows(bits, static_cast<std::uint32_t>(width), rows);
    return file;
}

// For pictures whose pixels hold their colour themselves. The masks serve the bit field
// compressions 3 and 6; the values in the rows are the raw stored pixels, which the masks then
// take apart.
BmpFile direct(std::int16_t bits, std::int32_t width, std::int32_t height, const Rows &rows,
               std::uint32_t compression = 0, std::vector<std::uint32_t> masks = {}, std::uint32_t info_size = 40)
{
    BmpFile file;
    file.info_size = info_size;
    file.width = width, file.height = height, file.bits = bits;
    file.compression = compression;
    file.masks = std::move(masks);
    file.pixel_data = bmp_writer::pack_rows(bits, static_cast<std::uint32_t>(width), rows);
    return file;
}

// The file is taken by value, so the change touches only a copy, and a case can alter one header
// field within the initialiser list without disturbing its neighbours.
template <class Change> BmpFile with(BmpFile file, Change change)
{
    change(file);
    return file;
}

struct PictureCase {
    std::string name;
    Bytes file;
    unsigned width;
    unsigned height;
    Bytes pixels; // top row first
    // The messages expected, in order. An empty list is a check of its own: decoding must then
    // stay silent, even where pixels are left white.
    std::vector<std::string> messages;
};

// GoogleTest finds this by the argument's namespace and prints the name in a failure instead of
// dumping the bytes of the whole file.
void PrintTo(const PictureCase &row, std::ostream *out) { *out << row.name; }

// The names become parts of test names, so they must be unique within a list and hold only
// letters, digits and underscores.
std::string row_name(const testing::TestParamInfo<PictureCase> &info) { return info.param.name; }

void expect_picture(const PictureCase &row, const Decoded &decoded)
{
    // A null result has no sizes or pixels, so the rest would only repeat the failure. The
    // assertion leaves this helper, not the test that called it.
    ASSERT_FALSE(decoded.null);
    EXPECT_EQ(decoded.width, row.width);
    EXPECT_EQ(decoded.height, row.height);
    EXPECT_EQ(decoded.depth, 8u);
    EXPECT_EQ(decoded.scanline, row.width);
    EXPECT_EQ(decoded.pixels, row.pixels);
    EXPECT_EQ(decoded.messages, row.messages);
    EXPECT_TRUE(decoded.module_is_path);
    EXPECT_TRUE(decoded.file_closed);
}

// ---- Uncompressed pictures, header forms, colour tables, bit fields -----------------

std::vector<PictureCase> uncompressed_cases()
{
    const auto grays256 = bmp_writer::gray_palette(256, 1);
    const Rows three{{0, 7, 255}};
    return {
        // A 1x2 24-bit picture stores 4 bytes a row; bitmap row 0 is the
        // second stored row when the height is positive.
        {"rgb24_bottom_up", bmp_writer::build(direct(24, 1, 2, {{0x0000FF}, {0xFF0000}})), 1, 2, {76, 29}, {}},
        {"rgb24_top_down", bmp_writer::build(direct(24, 1, -2, {{0x0000FF}, {0xFF0000}})), 1, 2, {29, 76}, {}},
        {"rgb24_gray_formula",
         bmp_writer::build(direct(24, 5, 1, {{0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080}})),
         5,
         1,
         {76, 150, 29, 255, 128},
         {}},
        {"rgb32_fourth_byte_ignored",
         bmp_writer::build(direct(32, 2, -1, {{0xFF00FF00, 0x12FF0000}})),
         2,
         1,
         {150, 76},
         {}},
        {"pal8_info40_table_of_256", bmp_writer::build(paletted(40, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_os21_12_byte_header", bmp_writer::build(paletted(12, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_os22_16_byte_header", bmp_writer::build(paletted(16, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_os22_64_byte_header", bmp_writer::build(paletted(64, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_v4_108_byte_header", bmp_writer::build(paletted(108, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_v5_124_byte_header", bmp_writer::build(paletted(124, 8, 3, -1, grays256, three)), 3, 1, {0, 7, 255}, {}},
        {"pal8_colours_used_1000_is_256",
         bmp_writer::build(with(paletted(40, 8, 3, -1, grays256, three), [](BmpFile &f) { f.colours_used = 1000; })),
         3,
         1,
         {0, 7, 255},
         {}},
        // 16-bit stored height -3 in the 12-byte form: top-down, 3 rows.
        {"os21_negative_height",
         bmp_writer::build(paletted(12, 8, 1, -3, bmp_writer::gray_palette(4, 10), {{1}, {2}, {3}})),
         1,
         3,
         {10, 20, 30},
         {}},
        // Two colours used: indices 2 and 15 have no entry (a 16-entry table
        // would take them from the pixel bytes that follow).
        {"pal4_colours_used_2",
         bmp_writer::build(with(paletted(40, 4, 4, 1, {{0, 0, 0}, {100, 100, 100}}, {{0, 1, 2, 15}}),
                                [](BmpFile &f) { f.colours_used = 2; })),
         4,
         1,
         {0, 100, W, W},
         {}},
        {"pal8_index_beyond_colour_count",
         bmp_writer::build(with(paletted(40, 8, 3, 1, bmp_writer::gray_palette(4, 50), {{3, 4, 200}}),
                                [](BmpFile &f) { f.colours_used = 4; })),
         3,
         1,
         {150, W, W},
         {}},
        {"pal1_width_10",
         bmp_writer::build(paletted(40, 1, 10, 1, {{0, 0, 0}, {200, 200, 200}}, {{1, 0, 1, 1, 0, 0, 0, 1, 1, 0}})),
         10,
         1,
         {200, 0, 200, 200, 0, 0, 0, 200, 200, 0},
         {}},
        {"pal1_bottom_up_two_rows",
         bmp_writer::build(paletted(40, 1, 3, 2, {{0, 0, 0}, {90, 90, 90}}, {{1, 0, 0}, {0, 1, 1}})),
         3,
         2,
         {0, 90, 90, 90, 0, 0},
         {}},
        {"pal4_odd_width",
         bmp_writer::build(paletted(40, 4, 3, 1, bmp_writer::gray_palette(16, 10), {{1, 2, 15}})),
         3,
         1,
         {10, 20, 150},
         {}},
        {"pal4_os21_3_byte_entries",
         bmp_writer::build(paletted(12, 4, 2, 1, bmp_writer::gray_palette(16, 16), {{15, 1}})),
         2,
         1,
         {240, 16},
         {}},
        // 5-5-5, each channel widened by repeating its high bits.
        {"rgb16_555",
         bmp_writer::build(direct(16, 7, 1, {{0x7FFF, 0x7C00, 0x03E0, 0x001F, 0x0001, 0x8000, 0x4210}})),
         7,
         1,
         {255, 76, 150, 29, gray(0x000008), 0, gray(0x848484)},
         {}},
        {"rgb16_bitfields_565",
         bmp_writer::build(direct(16, 4, 1, {{0xF800, 0x07E0, 0x001F, 0x0020}}, 3, {0xF800, 0x07E0, 0x001F})),
         4,
         1,
         {76, 150, 29, gray(0x000400)},
         {}},
        {"rgb16_alphabitfields_4444",
         bmp_writer::build(direct(16, 2, 1, {{0x0F00, 0xF00F}}, 6, {0x0F00, 0x00F0, 0x000F, 0xF000})),
         2,
         1,
         {76, 29},
         {}},
        {"rgb32_bitfields_rgbx_order",
         bmp_writer::build(direct(32, 2, 1, {{0xFF000000, 0x00FF0011}}, 3, {0xFF000000, 0x00FF0000, 0x0000FF00})),
         2,
         1,
         {76, 150},
         {}},
        {"rgb32_bitfields_10_bit_in_v4_header",
         bmp_writer::build(direct(32, 2, 1, {{0x3FF00000, 0x000FFC00}}, 3, {0x3FF00000, 0x000FFC00, 0x000003FF}, 108)),
         2,
         1,
         {76, 150},
         {}},
        {"rgb32_bitfields_standard_in_v5_header",
         bmp_writer::build(direct(32, 1, 1, {{0x00808080}}, 3, {0x00FF0000, 0x0000FF00, 0x000000FF}, 124)),
         1,
         1,
         {128},
         {}},
        {"height_zero", bmp_writer::build(direct(24, 3, 0, {})), 3, 0, {}, {}},
        {"width_zero",
         bmp_writer::build(direct(24, 0, 2, {})),
         0,
         2,
         {},
         {"Wrong image parameters; can't allocate space for scanline buffer"}},
        // Cut after one pixel of the second row: no failure, the rest white.
        {"file_cut_inside_rows",
         cut(bmp_writer::build(direct(24, 2, -3, {{0xFFFFFF, 0xFFFFFF}, {0x808080, 0x808080}, {0, 0}})), 54 + 8 + 3),
         2,
         3,
         {255, 255, 128, W, W, W},
         {}},
        {"file_cut_inside_colour_table",
         cut(bmp_writer::build(paletted(40, 8, 2, 1, grays256, {{1, 2}})), 54 + 10),
         2,
         1,
         {W, W},
         {}},
        {"data_offset_beyond_file", at_offset(bmp_writer::build(direct(24, 2, 1, {{0, 0}})), 100000), 2, 1, {W, W}, {}},
        {"compression_4_not_decoded", bmp_writer::build(direct(24, 2, 1, {{0, 0}}, 4)), 2, 1, {W, W}, {}},
        {"bitfields_with_8_bits_not_decoded",
         bmp_writer::build(with(paletted(40, 8, 2, 1, grays256, {{1, 2}}), [](BmpFile &f) { f.compression = 3; })),
         2,
         1,
         {W, W},
         {}},
        {"os22_huffman_not_decoded",
         bmp_writer::build(with(paletted(64, 1, 2, 1, bmp_writer::gray_palette(2, 9), {{0, 1}}),
                                [](BmpFile &f) { f.compression = 3; })),
         2,
         1,
         {W, W},
         {}},
        {"rle_with_24_bits_not_decoded", bmp_writer::build(direct(24, 2, 1, {{0, 0}}, 1)), 2, 1, {W, W}, {}},
    };
}

class BmpUncompressed : public testing::TestWithParam<PictureCase> {};

TEST_P(BmpUncompressed, DecodesToExpectedGrays) { expect_picture(GetParam(), decode_bytes(GetParam().file)); }

INSTANTIATE_TEST_SUITE_P(Pictures, BmpUncompressed, testing::ValuesIn(uncompressed_cases()), row_name);

// ---- Run-length data ------------------------------------------------------------------
// Colour table: entry k has gray 10·k, so that pixels read as indices.

BmpFile rle(std::int16_t bits, std::int32_t width, std::int32_t height, Bytes data, std::uint32_t compression = 0)
{
    BmpFile file;
    file.width = width, file.height = height, file.bits = bits;
    // Left at 0, the compression follows from the bit count: 1 for 8 bits, 2 for 4 bits. A value
    // given by the caller wins, which lets a case pair a bit count with the other number.
    file.compression = compression != 0 ? compression : (bits == 8 ? 1 : 2);
    // The gray is one byte, so the steps of ten wrap beyond index 25: index 0x35 is 53, and 530 &
    // 0xFF is 18.
    file.palette = bmp_writer::gray_palette(bits == 8 ? 256 : 16, 10);
    file.pixel_data = std::move(data);
    return file;
}

std::vector<PictureCase> rle_cases()
{
    return {
        {"rle8_run_then_end", bmp_writer::build(rle(8, 4, -1, {0x03, 0x07, 0x00, 0x01})), 4, 1, {70, 70, 70, W}, {}},
        {"rle8_absolute_with_pad",
         bmp_writer::build(rle(8, 4, -1, {0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x01, 0x09})),
         4,
         1,
         {10, 20, 30, 90},
         {}},
        {"rle8_absolute_without_pad",
         bmp_writer::build(rle(8, 5, -1, {0x00, 0x04, 1, 2, 3, 4, 0x01, 0x05})),
         5,
         1,
         {10, 20, 30, 40, 50},
         {}},
        {"rle4_run_even", bmp_writer::build(rle(4, 4, -1, {0x04, 0x12})), 4, 1, {10, 20, 10, 20}, {}},
        {"rle4_run_odd", bmp_writer::build(rle(4, 5, -1, {0x05, 0x12})), 5, 1, {10, 20, 10, 20, 10}, {}},
        {"rle4_absolute_5_with_pad",
         bmp_writer::build(rle(4, 6, -1, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x01, 0x70})),
         6,
         1,
         {10, 20, 30, 40, 50, 70},
         {}},
        {"rle4_absolute_6_with_pad",
         bmp_writer::build(rle(4, 7, -1, {0x00, 0x06, 0x12, 0x34, 0x56, 0x00, 0x01, 0x70})),
         7,
         1,
         {10, 20, 30, 40, 50, 60, 70},
         {}},
        {"rle4_absolute_4_without_pad",
         bmp_writer::build(rle(4, 5, -1, {0x00, 0x04, 0x12, 0x34, 0x01, 0x70})),
         5,
         1,
         {10, 20, 30, 40, 70},
         {}},
        // The delta moves 3 along and one row on; what it skips stays white.
        {"rle8_delta",
         bmp_writer::build(rle(8, 4, -3, {0x01, 0x05, 0x00, 0x02, 0x03, 0x01, 0x01, 0x06, 0x00, 0x01})),
         4,
         3,
         {50, W, W, W, W, W, W, W, 60, W, W, W},
         {}},
        {"rle4_delta_across_rows",
         bmp_writer::build(rle(4, 3, -2, {0x00, 0x02, 0x02, 0x00, 0x03, 0x11})),
         3,
         2,
         {W, W, 10, 10, 10, W},
         {}},
        {"rle8_end_of_line_does_not_move",
         bmp_writer::build(rle(8, 2, -2, {0x02, 0x01, 0x00, 0x00, 0x02, 0x02})),
         2,
         2,
         {10, 10, 20, 20},
         {}},
        {"rle8_bottom_up",
         bmp_writer::build(rle(8, 2, 2, {0x02, 0x01, 0x00, 0x00, 0x02, 0x02})),
         2,
         2,
         {20, 20, 10, 10},
         {}},
        // Rows coded short: each end of line leaves the position where it is.
        {"rle8_short_rows_then_end_of_line",
         bmp_writer::build(rle(8, 4, -2, {0x02, 0x01, 0x00, 0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0x03, 0x00, 0x01})),
         4,
         2,
         {10, 10, 20, 20, 30, 30, 30, W},
         {}},
        {"rle8_delta_then_end_of_line",
         bmp_writer::build(rle(8, 4, -3, {0x01, 0x05, 0x00, 0x02, 0x03, 0x01, 0x00, 0x00, 0x01, 0x06, 0x00, 0x01})),
         4,
         3,
         {50, W, W, W, W, W, W, W, 60, W, W, W},
         {}},
        // A row coded past its end, then an end of line: the next line
        // starts the next row again, over the pixels that ran into it.
        {"rle8_row_past_its_end",
         bmp_writer::build(rle(8, 2, -2, {0x03, 0x01, 0x00, 0x00, 0x02, 0x02})),
         2,
         2,
         {10, 10, 20, 20},
         {}},
        {"rle8_row_past_its_end_bottom_up",
         bmp_writer::build(rle(8, 2, 2, {0x03, 0x01, 0x00, 0x00, 0x02, 0x02})),
         2,
         2,
         {20, 20, 10, 10},
         {}},
        {"rle4_row_past_its_end",
         bmp_writer::build(rle(4, 3, -2, {0x04, 0x12, 0x00, 0x00, 0x03, 0x34})),
         3,
         2,
         {10, 20, 10, 30, 40, 30},
         {}},
        // The line after a delta 1 along runs 1 past the row's end.
        {"rle8_row_past_its_end_after_delta",
         bmp_writer::build(rle(8, 3, -3, {0x00, 0x02, 0x01, 0x00, 0x03, 0x02, 0x00, 0x00, 0x03, 0x03, 0x00, 0x01})),
         3,
         3,
         {W, 20, 20, 30, 30, 30, W, W, W},
         {}},
        // A line run on through the next row into the one after: back to
        // the row after its own.
        {"rle8_line_two_rows_past_its_end",
         bmp_writer::build(rle(8, 2, -3, {0x05, 0x01, 0x00, 0x00, 0x02, 0x02, 0x02, 0x03})),
         2,
         3,
         {10, 10, 20, 20, 30, 30},
         {}},
        // What ran into the next row and no line sets again stays white.
        {"rle8_row_past_its_end_then_end_of_bitmap",
         bmp_writer::build(rle(8, 2, -2, {0x03, 0x01, 0x00, 0x00, 0x00, 0x01})),
         2,
         2,
         {10, 10, W, W},
         {}},
        {"rle8_end_of_bitmap_early",
         bmp_writer::build(rle(8, 3, -2, {0x02, 0x04, 0x00, 0x01, 0x04, 0x04})),
         3,
         2,
         {40, 40, W, W, W, W},
         {}},
        {"rle8_run_past_buffer",
         bmp_writer::build(rle(8, 2, -2, {0x09, 0x03, 0x01, 0x04})),
         2,
         2,
         {30, 30, 30, 30},
         {}},
        {"rle8_absolute_past_buffer",
         bmp_writer::build(rle(8, 2, -1, {0x00, 0x05, 1, 2, 3, 4, 5, 0})),
         2,
         1,
         {10, 20},
         {}},
        {"rle4_absolute_past_buffer",
         bmp_writer::build(rle(4, 3, -1, {0x00, 0x06, 0x12, 0x34, 0x56, 0x00})),
         3,
         1,
         {10, 20, 30},
         {}},
        {"rle8_delta_past_buffer",
         bmp_writer::build(rle(8, 2, -2, {0x01, 0x03, 0x00, 0x02, 0xFF, 0xFF, 0x01, 0x04})),
         2,
         2,
         {30, W, W, W},
         {}},
        {"rle8_run_value_missing", bmp_writer::build(rle(8, 3, -1, {0x02, 0x03, 0x02})), 3, 1, {30, 30, W}, {}},
        {"rle8_lone_escape_at_end", bmp_writer::build(rle(8, 3, -1, {0x01, 0x03, 0x00})), 3, 1, {30, W, W}, {}},
        {"rle8_delta_cut_short",
         bmp_writer::build(rle(8, 3, -1, {0x01, 0x03, 0x00, 0x02, 0x01})),
         3,
         1,
         {30, W, W},
         {}},
        {"rle8_absolute_cut_short",
         bmp_writer::build(rle(8, 4, -1, {0x00, 0x04, 0x05, 0x06})),
         4,
         1,
         {50, 60, W, W},
         {}},
        {"rle4_absolute_cut_short", bmp_writer::build(rle(4, 5, -1, {0x00, 0x05, 0x12})), 5, 1, {10, 20, W, W, W}, {}},
        {"compression_1_with_4_bits_is_rle4", bmp_writer::build(rle(4, 2, -1, {0x02, 0x35}, 1)), 2, 1, {30, 50}, {}},
        {"compression_2_with_8_bits_is_rle8",
         bmp_writer::build(rle(8, 2, -1, {0x02, 0x35}, 2)),
         2,
         1,
         {0x35 * 10 & 0xFF, 0x35 * 10 & 0xFF},
         {}},
        {"rle4_index_beyond_colour_count",
         bmp_writer::build(with(rle(4, 2, -1, {0x02, 0x15}),
                                [](BmpFile &f) {
                                    f.colours_used = 2;
                                    f.palette.resize(2);
                                })),
         2,
         1,
         {10, W},
         {}},
        {"rle_data_offset_at_end_of_file",
         at_offset(bmp_writer::build(rle(8, 2, 1, {0x02, 0x01})), 54 + 1024 + 2),
         2,
         1,
         {W, W},
         {}},
        {"rle_data_offset_beyond_file",
         at_offset(bmp_writer::build(rle(8, 2, 1, {0x02, 0x01})), 90000),
         2,
         1,
         {W, W},
         {}},
        {"rle_height_zero", bmp_writer::build(rle(8, 2, 0, {0x02, 0x01})), 2, 0, {}, {}},
    };
}

class BmpRunLength : public testing::TestWithParam<PictureCase> {};

TEST_P(BmpRunLength, ExpandsToExpectedGrays) { expect_picture(GetParam(), decode_bytes(GetParam().file)); }

INSTANTIATE_TEST_SUITE_P(Data, BmpRunLength, testing::ValuesIn(rle_cases()), row_name);

// ---- Refusals: null results ---------------------------------------------------------------

struct RefusalCase {
    std::string name;
    Bytes file;
    // Must be the only message; a second one fails the test as well.
    std::string message;
};

void PrintTo(const RefusalCase &row, std::ostream *out) { *out << row.name; }

// Only the declared size changes while the pixel data stays that of one pixel. Huge pictures thus
// cost a few bytes on disk, and the refusal has to rest on the header alone.
BmpFile sized(std::int32_t width, std::int32_t height, std::uint32_t info_size = 40)
{
    return with(direct(24, 1, 1, {{0}}, 0, {}, info_size), [&](BmpFile &f) { f.width = width, f.height = height; });
}

std::vector<RefusalCase> refusal_cases()
{
    // The sizes sit at the borders: 65536 is one more than 16 bits hold, and INT32_MIN has no
    // positive counterpart, so a top-down height cannot simply be negated. Cut to 20 bytes, the
    // file ends before the bit count at byte 28, which then reads as 0 and gives the same message
    // as a stored 0.
    return {
        {"empty_file", {}, "File is not BMP"},
        {"one_byte", {'B'}, "File is not BMP"},
        {"os2_array_signature", {'B', 'A', 0, 0, 0, 0}, "File is not BMP"},
        {"bit_count_2", bmp_writer::build(with(sized(1, 1), [](BmpFile &f) { f.bits = 2; })),
         "Cannot process BMP file with bit count 2"},
        {"bit_count_0", bmp_writer::build(with(sized(1, 1), [](BmpFile &f) { f.bits = 0; })),
         "Cannot process BMP file with bit count 0"},
        {"bit_count_negative", bmp_writer::build(with(sized(1, 1), [](BmpFile &f) { f.bits = -1; })),
         "Cannot process BMP file with bit count -1"},
        {"header_cut_before_bit_count", cut(bmp_writer::build(sized(1, 1)), 20),
         "Cannot process BMP file with bit count 0"},
        {"width_65536", bmp_writer::build(sized(65536, 1)), "Can't allocate space for ibitmap"},
        {"width_negative", bmp_writer::build(sized(-5, 1)), "Can't allocate space for ibitmap"},
        {"width_negative_os21", bmp_writer::build(sized(-5, 1, 12)), "Can't allocate space for ibitmap"},
        {"height_65536", bmp_writer::build(sized(1, 65536)), "Can't allocate space for ibitmap"},
        {"height_minus_65536", bmp_writer::build(sized(1, -65536)), "Can't allocate space for ibitmap"},
        {"height_int32_min", bmp_writer::build(sized(1, INT32_MIN)), "Can't allocate space for ibitmap"},
        {"both_sides_huge", bmp_writer::build(sized(INT32_MAX, INT32_MAX)), "Can't allocate space for ibitmap"},
    };
}

class BmpRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(BmpRefusal, ReturnsNullWithMessage)
{
    const Decoded decoded = decode_bytes(GetParam().file);
    EXPECT_TRUE(decoded.null);
    // Comparing with a list of one element checks the text and the number of messages together.
    EXPECT_EQ(decoded.messages, std::vector<std::string>{GetParam().message});
    EXPECT_TRUE(decoded.module_is_path);
    EXPECT_TRUE(decoded.file_closed);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpRefusal, testing::ValuesIn(refusal_cases()),
                         [](const testing::TestParamInfo<RefusalCase> &test) { return test.param.name; });

TEST(BmpRefusal, MissingFileCannotBeOpened)
{
    // scratch_file has created the folder, so only the file itself does not exist, and no test
    // writes one of this name.
    const Decoded decoded = decode_path(scratch_file().parent_path() / "no such file.bmp");
    EXPECT_TRUE(decoded.null);
    EXPECT_EQ(decoded.messages, std::vector<std::string>{"Cannot open input file"});
    EXPECT_TRUE(decoded.module_is_path);
}

// ---- Faults after the bitmap exists: partial results --------------------------------------

struct FaultCase {
    std::string name;
    Bytes file;
    // Points at one of the variables in the faults namespace; the test stores the target there
    // just before decoding. The target is therefore an offset, a position or a size, depending on
    // the variable.
    std::int64_t *fault;
    std::int64_t target;
    std::string message;
    // What the bitmap must hold after the fault: the rows decoded before it, and white from there
    // on.
    Bytes pixels;
};

void PrintTo(const FaultCase &row, std::ostream *out) { *out << row.name; }

// A picture of one row more than a stretch holds, so that the rows are read
// in two stretches: the bitmap rows of the
// first stretch are black, the one row of the second mid gray.
struct TallPicture {
    Bytes file;
    std::uint32_t rows_per_stretch;
};

constexpr std::int32_t tall_width = 1000;

TallPicture tall_picture(bool bottom_up)
{
    const std::uint32_t row_size = (tall_width * 3 + 3) / 4 * 4;
    const std::uint32_t per_stretch = gray::dib::stretch_bytes / row_size;
    const std::int32_t height = static_cast<std::int32_t>(per_stretch + 1);
    Rows rows(static_cast<std::size_t>(height), std::vector<std::uint32_t>(tall_width, 0x808080));
    // Stored rows: for a bottom-up picture the first is the bitmap's last.
    for (std::uint32_t k = 0; k < per_stretch; ++k) rows[bottom_up ? k + 1 : k].assign(tall_width, 0);
    return {bmp_writer::build(direct(24, tall_width, bottom_up ? height : -height, rows)), per_stretch};
}

Bytes tall_pixels_before_fault(std::uint32_t rows_per_stretch)
{
    Bytes pixels(std::size_t{tall_width} * rows_per_stretch, 0);
    pixels.resize(pixels.size() + tall_width, W);
    return pixels;
}

std::vector<FaultCase> fault_cases()
{
    // 1x3 24-bit rows of 4 bytes from offset 54: stored row k lies at 54 + 4k;
    // all three are read in one stretch.
    const Rows rows{{0x000000}, {0x808080}, {0xFFFFFF}};
    const Bytes top_down = bmp_writer::build(direct(24, 1, -3, rows));
    const Bytes bottom_up = bmp_writer::build(direct(24, 1, 3, rows));
    BmpFile pal8 = paletted(40, 8, 5, -1, bmp_writer::gray_palette(3, 10), {{0, 1, 2, 1, 0}});
    pal8.colours_used = 3;
    BmpFile rle8 = rle(8, 5, -2, {0x0A, 0x01, 0x00, 0x01});
    rle8.colours_used = 3;
    rle8.palette.resize(3);
    // The second stretch of a tall picture: its last stored row when top
    // down, its first when bottom up (which comes last in the bitmap).
    const TallPicture tall_top_down = tall_picture(false);
    const TallPicture tall_bottom_up = tall_picture(true);
    const std::uint32_t tall_row = (tall_width * 3 + 3) / 4 * 4;
    const std::int64_t second_stretch = 54 + std::int64_t{tall_row} * tall_top_down.rows_per_stretch;
    const std::string second = std::to_string(tall_top_down.rows_per_stretch);
    return {
        {"colour_table_allocation",
         bmp_writer::build(pal8),
         &faults::allocation_size,
         12,
         "Can't allocate space for color table",
         {W, W, W, W, W}},
        {"row_buffer_allocation",
         bmp_writer::build(pal8),
         &faults::allocation_size,
         8,
         "Can't allocate space for scanline buffer",
         {W, W, W, W, W}},
        {"seek_of_the_rows_top_down", top_down, &faults::seek_offset, 54, "scanline 0: Seek error", {W, W, W}},
        {"seek_of_the_rows_bottom_up", bottom_up, &faults::seek_offset, 54, "scanline 0: Seek error", {W, W, W}},
        {"read_of_the_rows", top_down, &faults::read_position, 54, "scanline 0: Read error", {W, W, W}},
        {"seek_of_the_second_stretch_top_down", tall_top_down.file, &faults::seek_offset, second_stretch,
         "scanline " + second + ": Seek error", tall_pixels_before_fault(tall_top_down.rows_per_stretch)},
        {"read_of_the_second_stretch_bottom_up", tall_bottom_up.file, &faults::read_position, 54,
         "scanline " + second + ": Read error", tall_pixels_before_fault(tall_bottom_up.rows_per_stretch)},
        {"compressed_buffer_allocation", bmp_writer::build(rle8), &faults::allocation_size, 4,
         "Can't allocate space for compressed scanline buffer", Bytes(10, W)},
    };
}

class BmpFault : public testing::TestWithParam<FaultCase> {};

TEST_P(BmpFault, KeepsRowsDecodedBefore)
{
    const FaultCase &row = GetParam();
    const fs::path path = scratch_file();
    // Written while the faults are still disarmed, so that the fault can hit only calls made
    // during the decoding.
    bmp_writer::write_file(path, row.file);
    *row.fault = row.target;
    const Decoded decoded = decode_path(path);
    fs::remove(path);
    // Unlike the refusals above, a fault at this stage must still give a bitmap, with the message
    // telling that it is incomplete.
    ASSERT_FALSE(decoded.null);
    EXPECT_EQ(decoded.messages, std::vector<std::string>{row.message});
    EXPECT_TRUE(decoded.module_is_path);
    // The way out after a failure has to close the file just as the normal one does.
    EXPECT_TRUE(decoded.file_closed);
    EXPECT_EQ(decoded.pixels, row.pixels);
}

INSTANTIATE_TEST_SUITE_P(Calls, BmpFault, testing::ValuesIn(fault_cases()),
                         [](const testing::TestParamInfo<FaultCase> &test) { return test.param.name; });

// ---- Reading the file ----------------------------------------------------------------

// A 1000 x 750 picture takes one read of its headers and one of its colour
// table (each after a seek); its rows are mapped, or where the file cannot
// be mapped, read a stretch at a time: a small part of the two calls a row
// it would take row by row.
TEST(BmpReading, APictureIsReadInAFewCallsNotTwoARow)
{
    struct Case {
        const char *name;
        std::int16_t bits;
        std::int32_t height;
        long table_calls;
    };
    const Case cases[] = {
        {"24-bit bottom-up", 24, 750, 0},   {"24-bit top-down", 24, -750, 0},   {"32-bit", 32, 750, 0},
        {"8-bit, colour table", 8, 750, 2}, {"1-bit, colour table", 1, 750, 2},
    };
    for (const bool mapped : {true, false}) {
        for (const Case &row : cases) {
            SCOPED_TRACE(std::string(row.name) + (mapped ? ", mapped" : ", read"));
            BmpFile file;
            file.width = 1000, file.height = row.height, file.bits = row.bits;
            if (row.bits <= 8) file.palette = bmp_writer::gray_palette(1u << row.bits, 1);
            const std::uint32_t row_size = (1000u * static_cast<std::uint32_t>(row.bits) + 31) / 32 * 4;
            file.pixel_data.resize(std::size_t{row_size} * 750);
            for (std::size_t k = 0; k < file.pixel_data.size(); ++k)
                file.pixel_data[k] = static_cast<std::uint8_t>(k % 251);
            const Bytes built = bmp_writer::build(file);
            const fs::path path = scratch_file();
            bmp_writer::write_file(path, built);
            const Bytes expected = decode_in_memory(built);
            faults::refuse_mapping = !mapped;
            faults::file_calls = 0;
            const Decoded decoded = decode_path(path);
            const long calls = faults::file_calls;
            fs::remove(path);
            ASSERT_FALSE(decoded.null);
            EXPECT_EQ(decoded.pixels, expected);
            const std::uint32_t per_stretch = std::max<std::uint32_t>(1, gray::dib::stretch_bytes / row_size);
            const long stretches = mapped ? 0 : static_cast<long>((750 + per_stretch - 1) / per_stretch);
            EXPECT_EQ(calls, 2 + row.table_calls + 2 * stretches);
            EXPECT_LT(stretches, 750 / 10);
        }
    }
}

// Run-length data is expanded straight into the bitmap: no working buffer of
// one index a pixel (width x rows bytes, here 10) is asked for, so its
// allocation cannot fail the picture.
TEST(BmpFault, RunLengthDataNeedsNoIndexBuffer)
{
    // The table keeps its 256 entries, 1024 bytes, and the data has 4 bytes, so neither matches
    // the 10 bytes armed below.
    BmpFile rle8 = rle(8, 5, -2, {0x0A, 0x01, 0x00, 0x01});
    const fs::path path = scratch_file();
    bmp_writer::write_file(path, bmp_writer::build(rle8));
    faults::allocation_size = 10;
    const Decoded decoded = decode_path(path);
    fs::remove(path);
    ASSERT_FALSE(decoded.null);
    EXPECT_TRUE(decoded.messages.empty());
    // Ten pixels of gray 10: the single run of 0x0A covers both rows of 5 with index 1.
    EXPECT_EQ(decoded.pixels, Bytes(10, 10));
}

// ---- Cross-checks -------------------------------------------------------------------------

// One 13x7 picture of runs and single pixels, indices below 16.
Bytes sample_indices()
{
    Bytes indices(13 * 7);
    for (std::size_t k = 0; k < indices.size(); ++k)
        indices[k] = static_cast<std::uint8_t>(k % 9 < 4 ? 3 : (k * 7) % 16);
    return indices;
}

TEST(BmpCrossCheck, EveryEncodingOfOnePictureGivesTheSameGrays)
{
    const Bytes indices = sample_indices();
    auto palette = bmp_writer::gray_palette(16, 0);
    for (unsigned k = 0; k < 16; ++k)
        palette[k] = {static_cast<std::uint8_t>(k * 16), static_cast<std::uint8_t>(255 - k * 9),
                      static_cast<std::uint8_t>(k * 5)};
    Rows index_rows, colour_rows;
    for (std::size_t r = 0; r < 7; ++r) {
        index_rows.emplace_back(indices.begin() + static_cast<std::ptrdiff_t>(13 * r),
                                indices.begin() + static_cast<std::ptrdiff_t>(13 * (r + 1)));
        colour_rows.emplace_back();
        for (auto index : index_rows.back())
            colour_rows.back().push_back(std::uint32_t{palette[index].red} << 16 | palette[index].green << 8 |
                                         palette[index].blue);
    }
    BmpFile rle8 = rle(8, 13, 7, bmp_writer::encode_rle8(indices, 13));
    BmpFile rle4 = rle(4, 13, 7, bmp_writer::encode_rle4(indices, 13));
    rle8.palette = rle4.palette = palette;
    rle8.colours_used = 16;
    const Decoded reference = decode_bytes(bmp_writer::build(direct(24, 13, 7, colour_rows)));
    const std::vector<std::pair<std::string, BmpFile>> encodings{
        {"pal8", with(paletted(40, 8, 13, 7, palette, index_rows), [](BmpFile &f) { f.colours_used = 16; })},
        {"pal4", paletted(40, 4, 13, 7, palette, index_rows)},
        {"pal4_os21", paletted(12, 4, 13, 7, palette, index_rows)},
        {"rle8", rle8},
        {"rle4", rle4},
    };
    ASSERT_EQ(reference.pixels.size(), 13u * 7u);
    for (const auto &[name, file] : encodings) {
        SCOPED_TRACE(name);
        const Decoded decoded = decode_bytes(bmp_writer::build(file));
        EXPECT_TRUE(decoded.messages.empty());
        EXPECT_EQ(decoded.pixels, reference.pixels);
    }
}

// Writers that code each row to its padded width before the end of line
// (rows of 8 pixels for a width of 5): the same picture as uncompressed rows.
TEST(BmpCrossCheck, RowsCodedToTheirPaddedWidthGiveTheUncompressedPicture)
{
    const Rows rows{{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, {11, 11, 11, 11, 11}}; // stored order
    const Bytes rle8{
        0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, // absolute run 1 2 3 4 5, pad byte
        0x03, 0x00,                                     // run of three 0s: 3 past the row's end
        0x00, 0x00,                                     // end of line
        0x00, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x00, // absolute run 6 7 8 9 10, pad byte
        0x03, 0x00,                                     // run of three 0s
        0x00, 0x00,                                     // end of line
        0x08, 0x0B,                                     // run of eight 11s, across the row's end
        0x00, 0x00,                                     // end of line
        0x00, 0x01,                                     // end of bitmap
    };
    const Bytes rle4{
        0x00, 0x05, 0x12, 0x34, 0x50, 0x00, // absolute run 1 2 3 4 5 (last low nibble unused), pad byte
        0x03, 0x00,                         // run of three 0s: 3 past the row's end
        0x00, 0x00,                         // end of line
        0x00, 0x05, 0x67, 0x89, 0xA0, 0x00, // absolute run 6 7 8 9 10, pad byte
        0x03, 0x00,                         // run of three 0s
        0x00, 0x00,                         // end of line
        0x08, 0xBB,                         // run of eight 11s, across the row's end
        0x00, 0x00,                         // end of line
        0x00, 0x01,                         // end of bitmap
    };
    const Bytes top_down{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 110, 110, 110, 110};
    for (const int height : {-3, 3}) {
        for (const auto &[bits, data] : {std::pair{8, rle8}, std::pair{4, rle4}}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + ", height " + std::to_string(height));
            const auto depth = static_cast<std::int16_t>(bits);
            const Decoded uncompressed = decode_bytes(
                bmp_writer::build(paletted(40, depth, 5, height, rle(depth, 5, height, {}).palette, rows)));
            const Decoded decoded = decode_bytes(bmp_writer::build(rle(depth, 5, height, data)));
            EXPECT_TRUE(decoded.messages.empty());
            EXPECT_EQ(decoded.pixels, uncompressed.pixels);
            Bytes expected = top_down;
            if (height > 0) {
                for (std::size_t r = 0; r < 3; ++r)
                    std::copy_n(top_down.begin() + static_cast<std::ptrdiff_t>(5 * (2 - r)), 5,
                                expected.begin() + static_cast<std::ptrdiff_t>(5 * r));
            }
            EXPECT_EQ(decoded.pixels, expected);
        }
    }
}

// The run-length grammar walked one pixel at a time as the format tells it,
// then each index position put in its bitmap row; positions the data does
// not reach are white. Entry k of the test colour table has gray 10·k.
Bytes reference_rle(const Bytes &data, unsigned width, unsigned rows, bool bottom_up, bool four_bit)
{
    const std::size_t count = std::size_t{width} * rows;
    std::vector<int> indices(count, -1);
    std::size_t i = 0, j = 0;
    std::size_t line_end = width; // of the row in which the current line began
    const auto nibble = [&](std::size_t at, unsigned k) { return k % 2 ? data[at] & 0x0F : data[at] >> 4; };
    while (j < count && i < data.size()) {
        const unsigned n = data[i];
        if (n > 0) {
            for (unsigned k = 0; k < n && j < count && i + 1 < data.size(); ++k)
                indices[j++] = four_bit ? nibble(i + 1, k) : data[i + 1];
            i += 2;
            continue;
        }
        if (i + 1 >= data.size()) break;
        const unsigned code = data[i + 1];
        if (code == 0) {
            // After a row coded past its end, back to the first pixel of the
            // next row; what ran into it is set again or stays white.
            if (j > line_end) {
                std::fill(indices.begin() + static_cast<std::ptrdiff_t>(line_end),
                          indices.begin() + static_cast<std::ptrdiff_t>(j), -1);
                j = line_end;
            }
            line_end = (j / width + 1) * width;
            i += 2;
        } else if (code == 1) {
            break;
        } else if (code == 2) {
            if (i + 3 >= data.size()) break;
            j += data[i + 2] + std::size_t{data[i + 3]} * width;
            line_end = (j / width + 1) * width;
            i += 4;
        } else {
            const std::size_t bytes = four_bit ? (code + 1) / 2 : code;
            for (unsigned k = 0; k < code && j < count; ++k) {
                const std::size_t at = i + 2 + (four_bit ? k / 2 : k);
                if (at >= data.size()) break;
                indices[j++] = four_bit ? nibble(at, k) : data[at];
            }
            i += 2 + bytes + bytes % 2;
        }
    }
    Bytes pixels(count, W);
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t stored = k / width, row = bottom_up ? rows - 1 - stored : stored;
        if (indices[k] >= 0) pixels[row * width + k % width] = static_cast<std::uint8_t>(indices[k] * 10);
    }
    return pixels;
}

// Random run-length streams on narrow pictures, so that runs and absolute
// runs cross row ends at every phase: odd and even runs, runs reaching the
// row end or the picture's end, absolute runs with and without pad bytes,
// deltas, ends of line, an early end of bitmap or data cut anywhere.
TEST(BmpCrossCheck, RandomRunLengthDataMatchesTheGrammar)
{
    std::mt19937 random(77);
    for (int round = 0; round < 600; ++round) {
        const bool four_bit = round % 2 == 1;
        const unsigned width = 1 + static_cast<unsigned>(random() % 21), rows = 1 + static_cast<unsigned>(random() % 6);
        const bool bottom_up = random() % 2 == 0;
        const unsigned values = four_bit ? 256 : 25; // index 25 has gray 250
        Bytes data;
        const int steps = 1 + static_cast<int>(random() % 12);
        for (int step = 0; step < steps; ++step) {
            const unsigned pick = static_cast<unsigned>(random() % 10);
            if (pick < 5) {
                data.push_back(static_cast<std::uint8_t>(1 + random() % 40));
                data.push_back(static_cast<std::uint8_t>(random() % values));
            } else if (pick < 8) {
                const unsigned code = 3 + static_cast<unsigned>(random() % 30);
                data.insert(data.end(), {0, static_cast<std::uint8_t>(code)});
                const unsigned bytes = four_bit ? (code + 1) / 2 : code;
                for (unsigned k = 0; k < bytes + bytes % 2; ++k)
                    data.push_back(static_cast<std::uint8_t>(random() % values));
            } else if (pick == 8) {
                data.insert(data.end(),
                            {0, 2, static_cast<std::uint8_t>(random() % 6), static_cast<std::uint8_t>(random() % 2)});
            } else {
                data.insert(data.end(), {0, 0});
            }
        }
        if (random() % 4 == 0) data.insert(data.end(), {0, 1});
        if (random() % 4 == 0) data.resize(random() % (data.size() + 1));
        if (data.empty()) continue;
        SCOPED_TRACE("round " + std::to_string(round));
        const int height = bottom_up ? static_cast<int>(rows) : -static_cast<int>(rows);
        BmpFile file = rle(four_bit ? 4 : 8, static_cast<std::int32_t>(width), height, data);
        if (four_bit) file.palette = bmp_writer::gray_palette(16, 10);
        const Decoded decoded = decode_bytes(bmp_writer::build(file));
        ASSERT_FALSE(decoded.null);
        EXPECT_TRUE(decoded.messages.empty());
        EXPECT_EQ(decoded.pixels, reference_rle(data, width, rows, bottom_up, four_bit));
    }
}

// Every prefix of each file decodes without a fault: null below the two
// signature bytes, a bitmap of the declared size once the header is whole.
TEST(BmpCrossCheck, FilesCutAtEveryLengthStayDefined)
{
    const Bytes indices = sample_indices();
    const std::vector<std::pair<std::string, Bytes>> files{
        {"rle8", bmp_writer::build(rle(8, 13, 7, bmp_writer::encode_rle8(indices, 13)))},
        {"rle4", bmp_writer::build(rle(4, 13, -7, bmp_writer::encode_rle4(indices, 13)))},
        {"pal1_os21",
         bmp_writer::build(paletted(12, 1, 9, 3, bmp_writer::gray_palette(2, 100), {{1, 0, 1}, {0}, {1, 1}}))},
        {"rgb16_565", bmp_writer::build(direct(16, 3, 2, {{0xF800, 1, 2}, {3}}, 3, {0xF800, 0x07E0, 0x001F}))},
    };
    for (const auto &[name, bytes] : files) {
        const Decoded whole = decode_bytes(bytes);
        for (std::size_t length = 0; length <= bytes.size(); ++length) {
            SCOPED_TRACE(name + " cut at " + std::to_string(length));
            const Decoded decoded = decode_bytes(cut(bytes, length));
            if (length < 2) {
                EXPECT_TRUE(decoded.null);
                continue;
            }
            if (length < 30) continue; // the header itself is cut
            ASSERT_FALSE(decoded.null);
            EXPECT_EQ(decoded.width, whole.width);
            EXPECT_EQ(decoded.height, whole.height);
            EXPECT_TRUE(decoded.messages.empty());
        }
    }
}

TEST(BmpConstants, HeaderSizes)
{
    EXPECT_EQ(BFH_SIZE, 14);
    EXPECT_EQ(BIH_WIN4SIZE, 40);
    EXPECT_EQ(BIH_WIN5SIZE, 57);
    EXPECT_EQ(BIH_OS21SIZE, 12);
    EXPECT_EQ(BIH_OS22SIZE, 64);
}

// ---- Regression inputs --------------------------------------------------------------------

TEST(BmpRegress, KeptInputsGiveTheirExpectedOutcome)
{
    for (const fixtures::RegressInput &input :
         fixtures::regress_inputs(fs::path(BOOKINFO_REGRESS_DIR) / "bmp", ".bmp")) {
        SCOPED_TRACE(input.path.filename().string());
        const Decoded decoded = decode_path(input.path);
        EXPECT_TRUE(decoded.file_closed);
        ASSERT_EQ(decoded.null, input.refused);
        if (decoded.null) {
            EXPECT_EQ(decoded.messages.size(), 1u);
            continue;
        }
        EXPECT_EQ(decoded.width, input.width);
        EXPECT_EQ(decoded.height, input.height);
        EXPECT_EQ(decoded.depth, 8u);
        EXPECT_EQ(decoded.scanline, decoded.width);
        EXPECT_EQ(decoded.pixels.size(), std::size_t{decoded.width} * decoded.height);
    }
}

} // namespace
