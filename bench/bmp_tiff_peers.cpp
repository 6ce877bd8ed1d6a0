// Peer decoders for the BMP and TIFF benchmarks. Each peer decodes to its own
// pixel layout; the same gray formula then turns that into a gray picture, top
// row first, in one malloc block, so that every contender does the same work
// our decoders do.
#include "bmp_tiff_peers.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "graydecoders.h"
#include "helpers/bytes.h"
#include "helpers/gray.h"
#include "helpers/owners_tiff.h"

namespace bench_peers {

namespace {

using bench_files::File;
using bench_files::Format;

// Gives an uninitialised block that the caller fills through `block`, while `pixels` is the
// read-only view of the same memory. At least one byte is requested because malloc(0) may return
// null, which would make an empty picture look like a failed decode.
Grays allocate(std::size_t count)
{
    Grays grays;
    grays.block.reset(static_cast<std::uint8_t *>(std::malloc(count ? count : 1)));
    grays.pixels = grays.block.get();
    grays.count = count;
    return grays;
}

// `step` bytes a pixel, red/green/blue at the given offsets.
void convert_direct(const std::uint8_t *line, std::size_t width, int step, int red, int green, int blue,
                    std::uint8_t *out)
{
    // `step` may be larger than the three bytes read, so a fourth channel is skipped. There is no
    // row padding here: a caller may pass several rows as one line only if they are stored without
    // gaps.
    for (std::size_t x = 0; x < width; ++x, line += step) out[x] = gray::gray_of(line[red], line[green], line[blue]);
}

// The same with the layout fixed at compile time, for the floor: the
// tightest loop this conversion gets.
template <int Step, int Red, int Green, int Blue>
void convert_fixed(const std::uint8_t *line, std::size_t width, std::uint8_t *out)
{
    // With constant offsets and step the compiler can unroll or vectorise the loop, which it can
    // seldom do when they arrive as arguments.
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t *pixel = line + x * Step;
        out[x] = gray::gray_of(pixel[Red], pixel[Green], pixel[Blue]);
    }
}

// Packed colour indices of 1, 4 or 8 bits, the leftmost pixel in the high bits.
template <int Bits>
void convert_packed(const std::uint8_t *line, std::size_t width, const std::uint8_t *table, std::uint8_t *out)
{
    constexpr int per_byte = 8 / Bits;
    constexpr unsigned mask = (1u << Bits) - 1;
    // Whole bytes go through the fast loop; a width that does not fill its last byte leaves up to
    // per_byte - 1 pixels for the loop after it.
    const std::size_t whole = width / per_byte;
    for (std::size_t byte = 0; byte < whole; ++byte, out += per_byte) {
        const unsigned value = line[byte];
        // The shift falls as k rises, so the high bits come out first. With 4 bits, byte 0xA3
        // gives table[10] and then table[3].
        for (int k = 0; k < per_byte; ++k) out[k] = table[(value >> (8 - Bits * (k + 1))) & mask];
    }
    // The position within the byte chooses the shift. At 1 bit and width 1001, 125 bytes are whole
    // and pixel 1000 is the top bit of byte 125.
    for (std::size_t x = whole * per_byte; x < width; ++x, ++out)
        *out = table[(line[x / per_byte] >> (8 - Bits * (1 + static_cast<int>(x % per_byte)))) & mask];
}

// 4 and 1 bits: a table from each byte to its 2 or 8 grays, stored at once.
template <int Bits>
void convert_by_byte(const std::uint8_t *line, std::size_t width, const std::uint8_t *table, std::uint8_t *out)
{
    constexpr std::size_t per_byte = 8 / Bits;
    // Built from `table` on each call, since the palette differs from picture to picture. With 4
    // bits, entry 0x2F holds table[2] and table[15].
    std::array<std::array<std::uint8_t, per_byte>, 256> grays{};
    for (unsigned value = 0; value < 256; ++value)
        for (std::size_t k = 0; k < per_byte; ++k)
            grays[value][k] = table[(value >> (8 - Bits * (k + 1))) & ((1u << Bits) - 1)];
    const std::size_t whole = width / per_byte;
    // The copy has a size known at compile time, so it can become a single store of 2 or 8 bytes.
    for (std::size_t byte = 0; byte < whole; ++byte)
        std::memcpy(out + byte * per_byte, grays[line[byte]].data(), per_byte);
    // Fewer than per_byte pixels are left, so only the tail loop of convert_packed runs. Both
    // pointers must move past the whole bytes first.
    convert_packed<Bits>(line + whole, width - whole * per_byte, table, out + whole * per_byte);
}

// Any depth other than 8 or 4 is treated as 1, so callers must pass nothing but 1, 4 or 8.
void convert_indexed(const std::uint8_t *line, std::size_t width, int bits, const std::uint8_t *table,
                     std::uint8_t *out)
{
    if (bits == 8)
        convert_packed<8>(line, width, table, out);
    else if (bits == 4)
        convert_by_byte<4>(line, width, table, out);
    else
        convert_by_byte<1>(line, width, table, out);
}

// This and the next three deleters hand each library's object back to that library's own release
// function, so the early returns of the peers leak nothing. unique_ptr does not call a deleter for
// a null pointer, so a failed load needs no special case.
struct FreeImageDeleter {
    void operator()(FIBITMAP *bitmap) const noexcept { FreeImage_Unload(bitmap); }
};

struct StbDeleter {
    void operator()(stbi_uc *pixels) const noexcept { stbi_image_free(pixels); }
};

struct GObjectDeleter {
    void operator()(GdkPixbuf *pixbuf) const noexcept { g_object_unref(pixbuf); }
};

struct GErrorDeleter {
    void operator()(GError *error) const noexcept { g_error_free(error); }
};

} // namespace

namespace {

// Takes the bitmap, which may be null, into a Grays that frees it.
Grays grays_of(ibitmap *bitmap)
{
    Grays grays;
    if (!bitmap) return grays;
    // `block` owns the whole bitmap, header included, so here its address is not that of the first
    // gray. Readers must use `pixels`, which is valid only while `block` lives.
    grays.block.reset(reinterpret_cast<std::uint8_t *>(bitmap));
    grays.pixels = ibitmap_const_pixels(bitmap);
    grays.count = std::size_t{bitmap->width} * bitmap->height;
    return grays;
}

} // namespace

// Our path functions return a finished gray bitmap, so unlike the peers no conversion follows. A
// null result becomes an empty Grays, which the benchmarks count as unreadable.
Grays ours(const File &file)
{
    ibitmap *bitmap = file.is_tiff() ? tagged_to_gray(file.path.c_str()) : dib_to_gray(file.path.c_str());
    return grays_of(bitmap);
}

Grays ours_from_memory(const File &file)
{
    // Files stay in memory until the program ends, so only the first call for a path pays for
    // reading. The bitmap benchmark's agreement check makes that call before timing starts. A file
    // changed later under the same path is not read again.
    static std::map<std::filesystem::path, std::vector<std::uint8_t>> held;
    auto found = held.find(file.path);
    if (found == held.end()) {
        std::ifstream in(file.path, std::ios::binary);
        // A file that cannot be opened is held as an empty vector, and the decoder then gets a
        // size of 0.
        found = held.emplace(file.path, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})).first;
    }
    const std::vector<std::uint8_t> &bytes = found->second;
    ibitmap *bitmap = file.is_tiff() ? tagged_to_gray_from_memory(bytes.data(), bytes.size(), nullptr, nullptr)
                                     : dib_to_gray_from_memory(bytes.data(), bytes.size(), nullptr, nullptr);
    return grays_of(bitmap);
}

Grays freeimage(const File &file)
{
    const std::unique_ptr<FIBITMAP, FreeImageDeleter> dib(FreeImage_Load(FIF_BMP, file.path.c_str(), 0));
    if (!dib) return {};
    const unsigned width = FreeImage_GetWidth(dib.get()), height = FreeImage_GetHeight(dib.get());
    const unsigned bits = FreeImage_GetBPP(dib.get());
    // Starts at zero, so an index beyond the palette's used entries reads as gray 0. Direct-colour
    // pictures have no palette and leave the table unused.
    std::array<std::uint8_t, 256> table{};
    if (const RGBQUAD *palette = FreeImage_GetPalette(dib.get()))
        for (unsigned entry = 0; entry < FreeImage_GetColorsUsed(dib.get()) && entry < 256; ++entry)
            table[entry] = gray::gray_of(palette[entry].rgbRed, palette[entry].rgbGreen, palette[entry].rgbBlue);
    Grays grays = allocate(std::size_t{width} * height);
    for (unsigned row = 0; row < height; ++row) {
        // FreeImage numbers its scan lines from the bottom, so output row 0 takes line height - 1.
        const BYTE *line = FreeImage_GetScanLine(dib.get(), static_cast<int>(height - 1 - row)); // bottom-up
        std::uint8_t *out = grays.block.get() + std::size_t{row} * width;
        // FreeImage's channel order depends on the platform, hence its own offset constants in
        // place of fixed numbers.
        if (bits == 24 || bits == 32)
            convert_direct(line, width, static_cast<int>(bits / 8), FI_RGBA_RED, FI_RGBA_GREEN, FI_RGBA_BLUE, out);
        else if (bits == 8 || bits == 4 || bits == 1)
            convert_indexed(line, width, static_cast<int>(bits), table.data(), out);
        else
            return {};
    }
    return grays;
}

Grays stb_image(const File &file)
{
    int width = 0, height = 0, channels = 0;
    // The final 3 makes stb_image deliver three channels whatever the file holds; `channels` only
    // reports the file's own number and is not used.
    const std::unique_ptr<stbi_uc, StbDeleter> rgb(stbi_load(file.path.c_str(), &width, &height, &channels, 3));
    if (!rgb) return {};
    const std::size_t count = std::size_t(width) * static_cast<std::size_t>(height);
    Grays grays = allocate(count);
    // stb_image returns rows top first and without padding, so the whole picture is converted as
    // one long line.
    convert_direct(rgb.get(), count, 3, 0, 1, 2, grays.block.get());
    return grays;
}

Grays gdk_pixbuf(const File &file)
{
    GError *raw_error = nullptr;
    const std::unique_ptr<GdkPixbuf, GObjectDeleter> pixbuf(gdk_pixbuf_new_from_file(file.path.c_str(), &raw_error));
    // Takes ownership after the call has had its chance to fill raw_error. Constructed any
    // earlier, it would hold null and the error would leak.
    const std::unique_ptr<GError, GErrorDeleter> error(raw_error);
    if (!pixbuf) return {};
    const int width = gdk_pixbuf_get_width(pixbuf.get()), height = gdk_pixbuf_get_height(pixbuf.get());
    // Rows may be padded, so the stride can exceed width * channels and each row is converted
    // separately. Pixels have 4 bytes instead of 3 when there is an alpha channel, which the
    // conversion steps over.
    const int channels = gdk_pixbuf_get_n_channels(pixbuf.get()), stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    const guchar *pixels = gdk_pixbuf_read_pixels(pixbuf.get());
    Grays grays = allocate(std::size_t(width) * static_cast<std::size_t>(height));
    for (int row = 0; row < height; ++row)
        convert_direct(pixels + std::size_t(row) * static_cast<std::size_t>(stride), static_cast<std::size_t>(width),
                       channels, 0, 1, 2, grays.block.get() + std::size_t(row) * static_cast<std::size_t>(width));
    return grays;
}

// What any program gets from libtiff's RGBA reader, with nothing around it.
Grays bare_libtiff(const File &file)
{
    const owned::Tiff tiff(TIFFOpen(file.path.c_str(), "r"));
    if (!tiff) return {};
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    const std::size_t count = std::size_t{width} * height;
    // Four bytes a pixel, 48 MB for a 4000 x 3000 picture, in addition to the gray block.
    const owned::Malloced<std::uint32_t[]> raster(
        static_cast<std::uint32_t *>(std::malloc(count * sizeof(std::uint32_t))));
    // The orientation is requested because the plain RGBA call puts the bottom row first. The 0
    // tells libtiff to carry on after a read error where it can.
    if (!raster || TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.get(), ORIENTATION_TOPLEFT, 0) != 1)
        return {};
    Grays grays = allocate(count);
    std::uint8_t *out = grays.block.get();
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint32_t value = raster[index];
        // libtiff packs red into the lowest byte: 0xFF0A141E is red 0x1E, green 0x14 and blue
        // 0x0A, with alpha on top.
        out[index] = gray::gray_of(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
    }
    return grays;
}

Grays libtiff_strips(const File &file)
{
    const owned::Tiff tiff(TIFFOpen(file.path.c_str(), "r"));
    if (!tiff) return {};
    std::uint32_t width = 0, height = 0, rows_per_strip = 0;
    std::uint16_t samples = 0, bits = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    // The loop below reads three interleaved bytes a pixel from strips, so any other layout is
    // refused. A strip height of 0 would keep the loop from advancing.
    if (samples != 3 || bits != 8 || planar != PLANARCONFIG_CONTIG || TIFFIsTiled(tiff.get()) || rows_per_strip == 0)
        return {};
    // The size of a full strip, so the one buffer also fits a shorter last strip.
    const tmsize_t strip_size = TIFFStripSize(tiff.get());
    const owned::Malloced<std::uint8_t[]> strip(
        static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(strip_size))));
    if (!strip) return {};
    Grays grays = allocate(std::size_t{width} * height);
    for (std::uint32_t row = 0; row < height; row += rows_per_strip) {
        const tstrip_t index = TIFFComputeStrip(tiff.get(), row, 0);
        if (TIFFReadEncodedStrip(tiff.get(), index, strip.get(), strip_size) < 0) return {};
        // Limits the last strip to the rows that remain: with 750 rows and strips of 16, the strip
        // at row 736 has 14. Converting 16 would write past the gray block.
        const std::uint32_t rows = std::min(rows_per_strip, height - row);
        convert_direct(strip.get(), std::size_t{width} * rows, 3, 0, 1, 2,
                       grays.block.get() + std::size_t{row} * width);
    }
    return grays;
}

namespace {

// The file's bytes in a buffer kept from call to call, so that the floor
// pays for moving the data, not for the kernel's first touch of a fresh
// 36 MB block: a lower bound for every contender.
struct WholeFile {
    // Borrowed from the buffer inside read_whole: the holder must not free it, and the next call
    // to read_whole overwrites or replaces it.
    const std::uint8_t *bytes = nullptr;
    std::size_t size = 0;
};

WholeFile read_whole(const std::filesystem::path &path)
{
    static owned::Malloced<std::uint8_t[]> buffer;
    static std::size_t capacity = 0;
    const owned::Fd fd{owned::Descriptor(open(path.c_str(), O_RDONLY))};
    if (!fd) return {};
    struct stat status {};
    if (fstat(fd.get().get(), &status) != 0) return {};
    const auto size = static_cast<std::size_t>(status.st_size);
    // The buffer only grows, and its old content is not kept. If malloc fails, the capacity
    // returns to 0 so that a later call allocates again.
    if (size > capacity) {
        buffer.reset(static_cast<std::uint8_t *>(std::malloc(size)));
        capacity = buffer ? size : 0;
        if (!buffer) return {};
    }
    WholeFile file{buffer.get(), 0};
    // read may deliver less than requested, so it is repeated until the file is complete. On an
    // error or an early end, `size` holds the bytes that did arrive, and floor checks it before
    // using them.
    while (file.size < size) {
        const ssize_t got = read(fd.get().get(), buffer.get() + file.size, size - file.size);
        if (got <= 0) break;
        file.size += static_cast<std::size_t>(got);
    }
    return file;
}

// The least work an RLE reader does: each encoded run a memset of its gray,
// each absolute run a table-mapped copy.
void expand_rle(const WholeFile &file, std::size_t offset, bool four_bits, const std::uint8_t *table,
                std::uint8_t *grays_out, std::size_t count)
{
    // Grays are written as one continuous stream: rows stay in stored order, bottom first, and an
    // end-of-row mark (0, 0) is merely skipped. This fits only data whose rows are coded to their
    // full width.
    std::size_t in = offset, out = 0;
    const std::uint8_t *data = file.bytes;
    while (in + 1 < file.size && out < count) {
        const std::uint8_t n = data[in], value = data[in + 1];
        if (n > 0) {
            // Clips a run to the space left in the output, so a count that is too large cannot
            // write past it.
            const std::size_t run = std::min<std::size_t>(n, count - out);
            // A 4-bit run byte holds two indices, and only the high one is used, so both must be
            // equal: the pair 5, 0x77 gives five pixels of table[7].
            std::memset(grays_out + out, table[four_bits ? value >> 4 : value], run);
            out += run, in += 2;
        } else if (value >= 3) {
            // Absolute data is padded to an even number of bytes. Five 4-bit pixels take 3 bytes
            // and one of padding, so `in` moves on by 6 with the two leading bytes.
            const std::size_t bytes = four_bits ? (value + 1u) / 2 : value;
            for (std::size_t k = 0; k < value && out < count && in + 2 + k / (four_bits ? 2 : 1) < file.size; ++k) {
                // For 4 bits an even k takes the high half of the byte and an odd k the low half.
                const unsigned index = four_bits ? (data[in + 2 + k / 2] >> (k % 2 ? 0 : 4)) & 15 : data[in + 2 + k];
                grays_out[out++] = table[index];
            }
            in += 2 + bytes + bytes % 2;
        } else if (value == 0) {
            in += 2;
        } else {
            // Values 1 and 2, the end of the bitmap and a position jump, both end the pass.
            break;
        }
    }
}

} // namespace

// The file read whole into memory, then one pass from its bytes to grays.
// TIFF: only the uncompressed file has such a pass (libtiff writes its strips
// one after the other straight after the 8-byte header).
Grays floor(const File &file)
{
    const WholeFile whole = read_whole(file.path);
    // 54 bytes are the BMP file header of 14 and the info header of 40; the reads at offsets 10
    // and 28 below depend on this check.
    if (!whole.bytes || whole.size < 54) return {};
    // The size comes from the list that prepare made, not from the file, so that list must
    // describe the files in the folder.
    const std::size_t width = file.width, height = file.height;
    if (file.format == Format::tiff_lzw) return {};
    Grays grays = allocate(width * height);
    if (file.format == Format::tiff_raw) {
        if (whole.size < 8 + width * height * 3) return {};
        convert_fixed<3, 0, 1, 2>(whole.bytes + 8, width * height, grays.block.get());
        return grays;
    }
    const std::uint8_t *data = whole.bytes;
    // The low byte of the 16-bit depth field, which is enough for depths up to 32.
    const int bits = data[28];
    std::array<std::uint8_t, 256> table{};
    // Palette entries follow the headers, four bytes each in blue, green, red order. Testing the
    // depth first keeps the loop away from direct-colour files, which have no palette here, and
    // from a shift by 32.
    for (std::size_t entry = 0; bits <= 8 && entry < (1u << bits); ++entry)
        table[entry] = gray::gray_of(data[54 + 4 * entry + 2], data[54 + 4 * entry + 1], data[54 + 4 * entry]);
    // Where the pixel data starts: 54 + 4 * 256 = 1078 if it directly follows a palette of 256
    // entries.
    const std::size_t offset = helpers::read_le32(data + 10);
    if (file.is_rle()) {
        expand_rle(whole, offset, file.format == Format::rle4, table.data(), grays.block.get(), width * height);
        return grays;
    }
    // BMP rows are padded to a multiple of 4 bytes: 1000 pixels of 1 bit need 125 bytes and occupy
    // 128.
    const std::size_t row_size = (width * static_cast<std::size_t>(bits) + 31) / 32 * 4;
    if (whole.size < offset + row_size * height) return {};
    for (std::size_t row = 0; row < height; ++row) {
        // Stored rows run bottom to top, so output row 0 reads the last one. The size check above
        // covers that row as well.
        const std::uint8_t *line = data + offset + (height - 1 - row) * row_size;
        std::uint8_t *out = grays.block.get() + row * width;
        // BMP stores blue first, so red is at offset 2; the fourth byte of 32-bit pixels is
        // ignored.
        if (bits == 24)
            convert_fixed<3, 2, 1, 0>(line, width, out);
        else if (bits == 32)
            convert_fixed<4, 2, 1, 0>(line, width, out);
        else
            convert_indexed(line, width, bits, table.data(), out);
    }
    return grays;
}

} // namespace bench_peers
