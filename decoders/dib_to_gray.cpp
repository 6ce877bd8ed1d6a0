// BMP (device-independent bitmap) files to 8-bit gray bitmaps.
//
// Reads the 14-byte file header and one of three info header forms (OS/2 1.x
// with 16-bit sizes; OS/2 2.x with 3-byte colour entries; Windows with 4-byte
// entries), then hands the pixel data to the row decoder (uncompressed rows
// of 1, 4, 8, 16, 24 or 32 bits, or 16/32-bit rows described by bit-field
// masks: dib_rows.cpp) or to the run-length decoder (RLE8, RLE4:
// dib_rle.cpp). A file is read through its descriptor, bytes in memory where
// they lie; messages go to libtiff's TIFFError with the path as module, or to
// the caller's sink as TIFFError would print them; working buffers come from
// _TIFFmalloc and the result from malloc.
//
// Every pixel of the result is defined: a pixel that decoding does not reach
// (a failure after the bitmap exists, a row cut short by the end of the file,
// an RLE delta or early end, a compression that is not decoded) and a pixel
// whose colour index has no colour table entry are white (unreached_gray).
#include <fcntl.h>
#include <unistd.h>

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>

#include "decoder_support.h"
#include "dib_picture.h"
#include "dib_rle.h"
#include "dib_rows.h"
#include "graydecoders.h"
#include "helpers/owners.h"
#include "messages_tiff.h"

extern "C" {
const int32_t BFH_SIZE = 14;
const int32_t BIH_WIN4SIZE = 40;
const int32_t BIH_WIN5SIZE = 57;
const int32_t BIH_OS21SIZE = 12;
const int32_t BIH_OS22SIZE = 64;
}

namespace {

using namespace gray::dib;
using gray::gray_of;
using gray::read_le16;
using gray::read_le32;

constexpr std::uint32_t max_side = 65535; // the bitmap's 16-bit fields

// The result, until it passes to the caller.
using Bitmap = owned::Malloced<ibitmap>;

// ---- Headers ------------------------------------------------------------

HeaderForm form_of(std::uint32_t info_size)
{
    if (info_size == 12) return HeaderForm::os2_v1;
    if (info_size == 16 || info_size == 64) return HeaderForm::os2_v2;
    return HeaderForm::windows;
}

// The file header and the fields of the info header read here, in one read
// from the start of the file.
struct Start {
    std::array<std::uint8_t, 54> bytes{};
    std::int64_t got = 0;
};

Start read_start(Source &source)
{
    Start start;
    start.got = source.read_at(0, start.bytes.data(), static_cast<std::uint32_t>(start.bytes.size()));
    return start;
}

bool is_bmp(const Start &start) { return start.got >= 2 && read_le16(start.bytes.data()) == 0x4D42; }

// Header reads are not checked: bytes beyond the end of the file read as 0.
BmpHeader read_header(Source &source, const Start &start)
{
    BmpHeader header;
    const std::uint8_t *bytes = start.bytes.data();
    header.data_offset = read_le32(bytes + 10);
    header.file_size = source.file_size();
    header.info_size = read_le32(bytes + 14);
    header.form = form_of(header.info_size);
    const std::uint8_t *info = bytes + 18;
    if (header.form == HeaderForm::os2_v1) {
        header.width = static_cast<std::int16_t>(read_le16(info + 0));
        header.height = static_cast<std::int16_t>(read_le16(info + 2));
        header.bits = static_cast<std::int16_t>(read_le16(info + 6));
        return header;
    }
    // A 16-byte header ends after the bit count.
    const bool short_form = header.info_size == 16;
    header.width = static_cast<std::int32_t>(read_le32(info + 0));
    header.height = static_cast<std::int32_t>(read_le32(info + 4));
    header.bits = static_cast<std::int16_t>(read_le16(info + 10));
    if (!short_form) {
        header.compression = read_le32(info + 12);
        header.colours_used = read_le32(info + 28);
    }
    return header;
}

bool accepted_bits(std::int16_t bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// ---- Colour table -------------------------------------------------------

std::uint32_t colour_count(const BmpHeader &header)
{
    const std::uint32_t full = 1u << header.bits;
    return header.colours_used != 0 && header.colours_used < full ? header.colours_used : full;
}

enum class Outcome { decoded, failed };

Outcome read_colour_table(Context &c, const BmpHeader &header, GrayTable &grays)
{
    grays.fill(unreached_gray);
    const std::uint32_t count = colour_count(header);
    const std::uint32_t entry = header.entry_size();
    WorkBuffer table = allocate_work(count * entry);
    if (!table) {
        c.error("Can't allocate space for color table");
        c.whole = false;
        return Outcome::failed;
    }
    const std::int64_t got = c.source.read_at(14ull + header.info_size, table.get(), count * entry);
    const std::uint32_t complete = got > 0 ? static_cast<std::uint32_t>(got) / entry : 0;
    if (complete < count) c.whole = false;
    for (std::uint32_t index = 0; index < complete; ++index) {
        const std::uint8_t *bgr = table.get() + index * entry;
        grays[index] = gray_of(bgr[2], bgr[1], bgr[0]);
    }
    return Outcome::decoded;
}

// Returns the number of bitmap rows written, from the top.
std::uint32_t decode_pixels(Context &c, const BmpHeader &header, std::uint8_t *pixels)
{
    GrayTable grays;
    if (header.bits <= 8 && read_colour_table(c, header, grays) == Outcome::failed) return 0;
    switch (header.compression) {
    case 0: return decode_uncompressed(c, header, grays, pixels);
    case 1:
    case 2:
        // The bit count picks the grammar; other bit counts are not decoded.
        if (header.bits != 8 && header.bits != 4) return 0;
        return decode_rle(c, header, grays, pixels);
    case 3:
    case 6:
        // Bit fields (6: with an alpha mask, ignored). For the OS/2 forms,
        // 3 means Huffman 1D, which is not decoded.
        if (header.form != HeaderForm::windows || (header.bits != 16 && header.bits != 32)) return 0;
        return decode_masked(c, header, pixels);
    default: return 0;
    }
}

// The header's sides as the bitmap keeps them, or why there is no bitmap.
struct Sides {
    std::uint32_t width = 0, rows = 0;
    gray_status refusal = GRAY_DECODED;
};

// Sides beyond the bitmap's 16-bit fields, and negative widths, are
// refused before anything is allocated.
Sides sides_of(const BmpHeader &header)
{
    const std::uint32_t rows = header.rows();
    if (header.width < 0) return {0, 0, GRAY_BAD_DATA};
    const auto width = static_cast<std::uint32_t>(header.width);
    if (width > max_side || rows > max_side) return {0, 0, GRAY_UNSUPPORTED};
    return {width, rows, GRAY_DECODED};
}

ibitmap *decode(Context &c, std::uint64_t budget, gray_status &status) noexcept
{
    const Start start = read_start(c.source);
    if (!is_bmp(start)) {
        c.error("File is not BMP");
        status = GRAY_NOT_THIS_FORMAT;
        return nullptr;
    }
    const BmpHeader header = read_header(c.source, start);
    if (!accepted_bits(header.bits)) {
        c.error("Cannot process BMP file with bit count %d", static_cast<int>(header.bits));
        status = GRAY_UNSUPPORTED;
        return nullptr;
    }
    const Sides sides = sides_of(header);
    std::optional<std::uint32_t> size;
    if (sides.refusal == GRAY_DECODED) {
        if (const auto count = gray::checked_mul(sides.width, sides.rows))
            size = gray::checked_add(*count, sizeof(ibitmap));
    }
    if (!size) {
        c.error("Can't allocate space for ibitmap");
        status = sides.refusal == GRAY_DECODED ? GRAY_UNSUPPORTED : sides.refusal;
        return nullptr;
    }
    if (budget != 0 && std::uint64_t{sides.width} * sides.rows > budget) {
        status = GRAY_OVER_BUDGET;
        return nullptr;
    }
    Bitmap bitmap(static_cast<ibitmap *>(std::malloc(*size)));
    if (!bitmap) {
        c.error("Can't allocate space for ibitmap");
        status = GRAY_OUT_OF_MEMORY;
        return nullptr;
    }
    const std::uint32_t width = sides.width, rows = sides.rows;
    gray::set_gray_header(bitmap.get(), width, rows);
    std::uint8_t *pixels = ibitmap_pixels(bitmap.get());
    const std::uint32_t done = decode_pixels(c, header, pixels);
    if (done < rows) c.whole = false;
    std::memset(pixels + std::size_t{done} * width, unreached_gray, std::size_t{rows - done} * width);
    status = c.whole ? GRAY_DECODED : GRAY_DECODED_IN_PART;
    return bitmap.release();
}

ibitmap *decode_path(const char *path) noexcept
{
    const owned::Fd file{owned::Descriptor(::open64(path, O_RDONLY))};
    if (!file) {
        TIFFError(path, "Cannot open input file");
        return nullptr;
    }
    Context c{Source(file.get().get()), gray::Messages(), path};
    gray_status status;
    return decode(c, 0, status);
}

ibitmap *decode_memory(const std::uint8_t *data, std::size_t size, const gray_options *options,
                       gray_status &status) noexcept
{
    Context c{Source(data, size), gray::Messages(options), options ? options->name : nullptr};
    return decode(c, options ? options->max_pixels : 0, status);
}

gray_status read_info(const std::uint8_t *data, std::size_t size, gray_info &info) noexcept
{
    info = {};
    Source source(data, size);
    const Start start = read_start(source);
    if (!is_bmp(start)) return GRAY_NOT_THIS_FORMAT;
    const BmpHeader header = read_header(source, start);
    if (!accepted_bits(header.bits)) return GRAY_UNSUPPORTED;
    const Sides sides = sides_of(header);
    if (sides.refusal != GRAY_DECODED) return sides.refusal;
    info = {sides.width, sides.rows, 1, std::uint64_t{sides.width} * sides.rows};
    return GRAY_DECODED;
}

} // namespace

// The C header cannot mark the entry points noexcept;
// everything behind them is noexcept and nothing in it throws.
extern "C" ibitmap *dib_to_gray(const char *path) { return decode_path(path); }

extern "C" ibitmap *dib_to_gray_from_memory(const void *data, std::size_t size, const gray_options *options,
                                            gray_status *status)
{
    gray_status ignored;
    return decode_memory(static_cast<const std::uint8_t *>(data), size, options, status ? *status : ignored);
}

extern "C" gray_status dib_to_gray_info(const void *data, std::size_t size, gray_info *info)
{
    gray_info ignored;
    return read_info(static_cast<const std::uint8_t *>(data), size, info ? *info : ignored);
}
