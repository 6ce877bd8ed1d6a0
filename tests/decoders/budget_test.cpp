// The BMP and TIFF memory entry points under a budget: a strip or tile that
// the file makes larger than the picture can need is refused before libtiff
// allocates it, with a budget and without (the path function), and the most
// memory a decode holds stays within the constant graydecoders.h states, on
// striped and tiled TIFFs, 16-bit samples and BMP. Peaks are the resident
// size of a child process that decodes one picture.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <tiffio.h>

#include "bmp_writer.h"
#include "graydecoders.h"
#include "owned_bitmap.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Bitmap = fixtures::OwnedBitmap;
using Decoder = ibitmap *(*)(const void *, std::size_t, const gray_options *, gray_status *);

void quiet(void *, const char *) {}

gray_status status_of(Decoder decode, const Bytes &bytes, std::uint64_t budget)
{
    const gray_options options{budget, quiet, nullptr, nullptr, nullptr, 0};
    gray_status status = GRAY_DECODED;
    const Bitmap bitmap(decode(bytes.data(), bytes.size(), &options, &status));
    return status;
}

// ---- A TIFF built entry by entry ------------------------------------------------

struct Entry {
    std::uint16_t tag;
    std::uint16_t type; // 3 SHORT, 4 LONG
    std::vector<std::uint32_t> values;
};

void put(Bytes &bytes, std::uint32_t value, int size)
{
    for (int k = 0; k < size; ++k) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

// Little-endian, one directory at offset 8, the entries in tag order; values
// that do not fit in an entry follow the directory, then `data`, to which
// every value 0xDA7A0000 points.
Bytes hand_built_tiff(const std::vector<Entry> &entries, const Bytes &data)
{
    const std::uint32_t directory_end = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    Bytes outside;
    std::vector<std::uint32_t> out_of_line(entries.size(), 0);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int size = entries[k].type == 3 ? 2 : 4;
        if (entries[k].values.size() * static_cast<std::size_t>(size) <= 4) continue;
        out_of_line[k] = directory_end + static_cast<std::uint32_t>(outside.size());
        for (const std::uint32_t value : entries[k].values) put(outside, value, size);
    }
    const std::uint32_t data_at = directory_end + static_cast<std::uint32_t>(outside.size());
    Bytes bytes{'I', 'I', 42, 0, 8, 0, 0, 0};
    put(bytes, static_cast<std::uint32_t>(entries.size()), 2);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const Entry &entry = entries[k];
        const int size = entry.type == 3 ? 2 : 4;
        put(bytes, entry.tag, 2), put(bytes, entry.type, 2),
            put(bytes, static_cast<std::uint32_t>(entry.values.size()), 4);
        if (out_of_line[k] != 0) {
            put(bytes, out_of_line[k], 4);
            continue;
        }
        int written = 0;
        for (const std::uint32_t value : entry.values) {
            put(bytes, value == 0xDA7A0000 ? data_at : value, size);
            written += size;
        }
        for (; written < 4; ++written) bytes.push_back(0);
    }
    put(bytes, 0, 4);
    bytes.insert(bytes.end(), outside.begin(), outside.end());
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

constexpr std::uint32_t data_offset = 0xDA7A0000;

// 65535 x 900 pixels of 255 samples, all in one PackBits strip of 16 bytes:
// libtiff's buffer for the strip would be 65535 x 255 x 900 bytes (15 GB).
Bytes strip_of_255_samples()
{
    return hand_built_tiff({{256, 4, {65535}},
                            {257, 4, {900}},
                            {258, 3, {8}},
                            {259, 3, {32773}},
                            {262, 3, {1}},
                            {273, 4, {data_offset}},
                            {277, 3, {255}},
                            {278, 4, {900}},
                            {279, 4, {16}}},
                           Bytes(16, 0));
}

// 64 x 64 RGBA pixels of 16-bit samples, stored as one tile of `side`
// squared: 16384 makes libtiff's tile buffer 2 GiB.
Bytes tiled_rgba16(std::uint32_t side, std::uint32_t stored_bytes)
{
    return hand_built_tiff({{256, 4, {64}},
                            {257, 4, {64}},
                            {258, 3, {16, 16, 16, 16}},
                            {259, 3, {1}},
                            {262, 3, {2}},
                            {277, 3, {4}},
                            {322, 4, {side}},
                            {323, 4, {side}},
                            {324, 4, {data_offset}},
                            {325, 4, {stored_bytes}},
                            {338, 3, {1}}},
                           Bytes(stored_bytes, 0x40));
}

// ---- Refused before libtiff allocates ---------------------------------------------

struct RefusalCase {
    const char *name;
    Bytes bytes;
    std::uint64_t budget;
    gray_status expected;
};

TEST(TiffBudget, StripsAndTilesLargerThanThePictureNeedsAreRefused)
{
    const RefusalCase cases[] = {
        {"strip of 255 samples, the covers' budget", strip_of_255_samples(), std::uint64_t{1} << 26, GRAY_OVER_BUDGET},
        {"strip of 255 samples, no budget", strip_of_255_samples(), 0, GRAY_UNSUPPORTED},
        {"64x64 in a 16384-pixel tile, budget 4096", tiled_rgba16(16384, 64), 4096, GRAY_OVER_BUDGET},
        {"64x64 in a 16384-pixel tile, no budget", tiled_rgba16(16384, 64), 0, GRAY_UNSUPPORTED},
        {"64x64 in a 64-pixel tile, budget 4096", tiled_rgba16(64, 64 * 64 * 8), 4096, GRAY_DECODED},
        {"64x64 in a 256-pixel tile, budget 4096", tiled_rgba16(256, 256 * 256 * 8), 4096, GRAY_DECODED},
        {"64x64 in a 64-pixel tile, budget 4095", tiled_rgba16(64, 64 * 64 * 8), 4095, GRAY_OVER_BUDGET},
    };
    for (const RefusalCase &row : cases) {
        SCOPED_TRACE(row.name);
        const gray_status status = status_of(tagged_to_gray_from_memory, row.bytes, row.budget);
        // Where libtiff's sizes are 32 bits, it cannot even size such a
        // strip or tile and refuses the directory itself.
        const bool refused_by_libtiff = sizeof(tmsize_t) < 8 && row.expected != GRAY_DECODED && status == GRAY_BAD_DATA;
        if (!refused_by_libtiff) {
            EXPECT_EQ(status, row.expected);
        }
    }
}

// The refusal says which strip or tile and what the budget allows.
TEST(TiffBudget, TheRefusalsDetailNamesTheStrip)
{
    const Bytes bytes = strip_of_255_samples();
    char detail[120] = "";
    const gray_options options{std::uint64_t{1} << 26, quiet, nullptr, nullptr, detail, sizeof detail};
    gray_status status = GRAY_DECODED;
    const Bitmap bitmap(tagged_to_gray_from_memory(bytes.data(), bytes.size(), &options, &status));
    if (sizeof(tmsize_t) < 8 && status == GRAY_BAD_DATA) GTEST_SKIP() << "libtiff refuses the directory itself";
    EXPECT_EQ(status, GRAY_OVER_BUDGET);
    EXPECT_STREQ(detail, "one strip of 15040282500 bytes, where 67108864 pixels allow 537919488");
}

// The path function has no budget: the picture's own size bounds the strip.
TEST(TiffBudget, ThePathFunctionRefusesThemToo)
{
    // libtiff's warnings about the hand-built files are expected.
    TIFFSetWarningHandler(nullptr);
    const fs::path path = fs::temp_directory_path() / ("budget_test-" + std::to_string(getpid()) + ".tif");
    for (const Bytes &bytes : {strip_of_255_samples(), tiled_rgba16(16384, 64)}) {
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        EXPECT_EQ(Bitmap(tagged_to_gray(path.c_str())), nullptr);
    }
    {
        const Bytes control = tiled_rgba16(64, 64 * 64 * 8);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(control.data()), static_cast<std::streamsize>(control.size()));
    }
    EXPECT_NE(Bitmap(tagged_to_gray(path.c_str())), nullptr) << "the same picture in a tile of its size";
    fs::remove(path);
}

// ---- Peak memory ------------------------------------------------------------------

// A field of /proc/self/status, in KiB ("VmRSS", "VmHWM"); -1 when absent.
long status_kib(const char *field)
{
    long value = -1;
    if (FILE *status = std::fopen("/proc/self/status", "r")) {
        char line[256];
        const std::size_t length = std::strlen(field);
        while (std::fgets(line, sizeof line, status))
            if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
        std::fclose(status);
    }
    return value;
}

// Every large block of this program comes fresh from the system and goes
// back to it when freed, so that no block of a decode lands on pages made
// resident before it (the pictures' bytes, earlier decodes).
const bool large_blocks_mapped = [] {
    return mallopt(M_MMAP_THRESHOLD, 64 * 1024) == 1 && mallopt(M_TRIM_THRESHOLD, 128 * 1024) == 1;
}();

// In a child, whose high-water mark starts where it stands: how far the resident size
// rises while it decodes `bytes` under `budget`. -1 when the decode fails
// or the child cannot measure.
long peak_growth_kib(Decoder decode, const Bytes &bytes, std::uint64_t budget)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        std::FILE *clear = std::fopen("/proc/self/clear_refs", "w");
        const bool reset = clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0;
        const long before = status_kib("VmRSS");
        const gray_options options{budget, quiet, nullptr, nullptr, nullptr, 0};
        gray_status status = GRAY_BAD_DATA;
        ibitmap *bitmap = decode(bytes.data(), bytes.size(), &options, &status);
        const long peak = status_kib("VmHWM");
        std::free(bitmap);
        const long growth = reset && bitmap && status == GRAY_DECODED && before >= 0 && peak >= 0 ? peak - before : -1;
        const bool sent = write(pipe_ends[1], &growth, sizeof growth) == sizeof growth;
        _exit(sent ? 0 : 1);
    }
    close(pipe_ends[1]);
    long growth = -1;
    if (child < 0 || read(pipe_ends[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(pipe_ends[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return growth;
}

struct PeakCase {
    const char *name;
    Decoder decode;
    Bytes bytes;
    std::uint64_t pixels; // the budget: exactly the picture's pixels
    std::uint64_t per_pixel;
};

Bytes tiff_bytes(const tiff_fixture::Picture &picture)
{
    const fs::path path = fs::temp_directory_path() / ("budget_test-" + std::to_string(getpid()) + "-peak.tif");
    if (!tiff_fixture::write(path, picture)) return {};
    std::ifstream in(path, std::ios::binary);
    Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fs::remove(path);
    return bytes;
}

tiff_fixture::Picture tiff_picture(std::uint32_t side, std::uint16_t samples, std::uint16_t bits, std::uint32_t tile,
                                   std::uint16_t compression)
{
    tiff_fixture::Picture picture;
    picture.width = picture.height = side;
    picture.samples_per_pixel = samples;
    picture.bits_per_sample = bits;
    picture.photometric = samples >= 3 ? 2 : 1;
    picture.extra_samples = samples == 4 ? 1 : 0; // associated alpha
    picture.tile_size = tile;
    picture.compression = compression;
    picture.samples.resize(std::size_t{side} * side * samples * bits / 8);
    for (std::size_t k = 0; k < picture.samples.size(); ++k)
        picture.samples[k] = static_cast<std::uint8_t>(k * 7 + k / 997);
    return picture;
}

Bytes bmp24(std::int32_t side)
{
    bmp_writer::BmpFile file;
    file.width = side, file.height = side, file.bits = 24;
    std::vector<std::vector<std::uint32_t>> rows(static_cast<std::size_t>(side),
                                                 std::vector<std::uint32_t>(static_cast<std::size_t>(side)));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t x = 0; x < rows[y].size(); ++x) rows[y][x] = static_cast<std::uint32_t>(x * 2654435761u + y);
    file.pixel_data = bmp_writer::pack_rows(24, static_cast<std::uint32_t>(side), rows);
    return bmp_writer::build(file);
}

TEST(DecoderPeak, StaysWithinTheStatedConstantOfTheBudget)
{
#if BOOKINFO_ADDRESS_SANITIZER
    GTEST_SKIP() << "AddressSanitizer keeps freed blocks and shadow memory: resident sizes say nothing here";
#endif
    constexpr std::uint32_t side = 1024;
    constexpr std::uint64_t pixels = std::uint64_t{side} * side;
    const PeakCase cases[] = {
        {"TIFF RGB, one strip, uncompressed", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 3, 8, 0, 1)),
         pixels, TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        {"TIFF RGB, LZW", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 3, 8, 0, 5)), pixels,
         TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        {"TIFF RGBA 16-bit, one strip", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 4, 16, 0, 1)), pixels,
         TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        // libtiff's strip buffer (8 bytes a pixel), the raster and the bitmap.
        {"TIFF RGBA 16-bit, LZW", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 4, 16, 0, 5)), pixels,
         TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        {"TIFF RGBA 16-bit, tiles of 256", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 4, 16, 256, 1)),
         pixels, TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        {"TIFF gray 16-bit, deflate", tagged_to_gray_from_memory, tiff_bytes(tiff_picture(side, 1, 16, 0, 8)), pixels,
         TAGGED_TO_GRAY_PEAK_BYTES_PER_PIXEL},
        {"BMP 24-bit", dib_to_gray_from_memory, bmp24(side), pixels, DIB_TO_GRAY_PEAK_BYTES_PER_PIXEL},
    };
    ASSERT_TRUE(large_blocks_mapped);
    for (const PeakCase &row : cases) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(row.bytes.empty());
        const long growth = peak_growth_kib(row.decode, row.bytes, row.pixels);
        ASSERT_GE(growth, 0) << "the decode failed";
        const std::uint64_t bound = row.per_pixel * row.pixels + GRAY_PEAK_FIXED_BYTES;
        EXPECT_LE(static_cast<std::uint64_t>(growth) * 1024, bound);
        // The bound is not loose enough to pass anything: a picture's bitmap
        // alone is a byte a pixel.
        EXPECT_GE(static_cast<std::uint64_t>(growth) * 1024, row.pixels / 2);
    }
}

} // namespace
