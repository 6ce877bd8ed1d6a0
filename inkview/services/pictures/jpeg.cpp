// JPEG covers through libjpeg. libjpeg reports fatal errors by calling
// error_exit, which must not return: it jumps back to a setjmp in the
// function that called into libjpeg. Those functions hold only trivially
// destructible locals, so the jump skips no destructor; the reader record
// and the pixels are owned by the caller.
//
// A big picture is decoded already shrunk by 1/2, 1/4 or 1/8 (libjpeg does
// it in the inverse DCT) when it stays at least as large as the cover.
//
// Cameras and phones store the sensor's rows as they came and say in the
// Exif segment (APP1, "Exif\0\0" and a TIFF structure) how to turn them
// for viewing; libexif reads that structure and the rows are turned here,
// before the picture is fitted to the cover. A missing, unreadable or
// out-of-range orientation leaves the picture as stored.
#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <iterator>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "helpers/gray.h"
#include "services/pictures/images.h"

namespace inkview::services {
namespace {

// Progressive and multi-scan pictures keep whole coefficient planes; past
// this much working memory libjpeg fails instead of allocating more. With
// the picture and its turned copy it stays within the picture helper's
// address space.
constexpr long max_jpeg_memory = 96L << 20;

// libjpeg reads every scan of a progressive picture inside
// jpeg_start_decompress, one call: real pictures have about ten, a file
// may have thousands. Past this many it stops.
constexpr int max_jpeg_scans = 256;

// APP1 segments (Exif, XMP) are read here rather than kept by libjpeg,
// which walks its whole list to add each one: only the first Exif segment
// is kept, the others are skipped, so that a hundred thousand of them
// cost one pass over their bytes.

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The first Exif segment, as libjpeg would have kept it.
struct ExifSegment {
    std::array<JOCTET, 0xFFFF> data{};
    unsigned length = 0;
    bool found = false;
};

struct JpegReader {
    jpeg_decompress_struct info{};
    JpegError error{};
    jpeg_progress_mgr progress{};
    ExifSegment exif;
};

struct JpegReaderFree {
    // Destroying a record that jpeg_create_decompress never filled is a no-op.
    void operator()(JpegReader *reader) const
    {
        jpeg_destroy_decompress(&reader->info);
        delete reader;
    }
};

void jump_out(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1); }

// Warnings are not printed. A picture whose data ends before its last row
// (the file ends, or a marker comes too early) is broken: stop at once
// rather than let libjpeg fill perhaps millions of missing rows with gray.
void note_message(j_common_ptr info, int level)
{
    const int code = info->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) jump_out(info);
}

void print_nothing(j_common_ptr) {}

JpegReader &reader_of(j_decompress_ptr info) { return *static_cast<JpegReader *>(info->client_data); }

void count_scans(j_common_ptr common)
{
    const auto info = reinterpret_cast<j_decompress_ptr>(common);
    if (info->input_scan_number > max_jpeg_scans) jump_out(common);
}

// The next byte of the segment, or -1 at the end of the data.
int next_byte(j_decompress_ptr info)
{
    jpeg_source_mgr *source = info->src;
    if (source->bytes_in_buffer == 0 && !source->fill_input_buffer(info)) return -1;
    --source->bytes_in_buffer;
    return *source->next_input_byte++;
}

// libjpeg's marker processor for APP1: keeps the first segment that
// starts "Exif\0\0", skips the rest.
boolean read_app1(j_decompress_ptr info)
{
    ExifSegment &exif = reader_of(info).exif;
    const int high = next_byte(info), low = next_byte(info);
    if (high < 0 || low < 0) jump_out(reinterpret_cast<j_common_ptr>(info));
    const unsigned length = static_cast<unsigned>(high << 8 | low);
    if (length < 2) jump_out(reinterpret_cast<j_common_ptr>(info));
    unsigned left = length - 2;
    if (exif.found) {
        if (left > 0) info->src->skip_input_data(info, static_cast<long>(left));
        return TRUE;
    }
    unsigned kept = 0;
    for (; left > 0; --left) {
        const int byte = next_byte(info);
        if (byte < 0) jump_out(reinterpret_cast<j_common_ptr>(info));
        exif.data[kept++] = static_cast<JOCTET>(byte);
    }
    static constexpr JOCTET exif_header[] = {'E', 'x', 'i', 'f', 0, 0};
    if (kept >= sizeof exif_header && std::equal(std::begin(exif_header), std::end(exif_header), exif.data.begin())) {
        exif.found = true;
        exif.length = kept;
    }
    return TRUE;
}

// The eight Exif orientations: 1 as stored; 2 mirrored left to right; 3
// turned half round; 4 mirrored top to bottom; 5 mirrored across the
// diagonal from the top left; 6 turned a quarter clockwise; 7 mirrored
// across the other diagonal; 8 turned a quarter anticlockwise.
constexpr int as_stored = 1;

bool swaps_sides(int orientation) { return orientation >= 5 && orientation <= 8; }

struct ExifDataUnref {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};

// The orientation that the Exif segment gives: as_stored when it says
// nothing usable.
// libexif is kept from filling in the entries the standard calls for (it
// adds them when told to follow it), so that only what the file says counts.
int orientation_of_segment(const ExifSegment &segment)
{
    std::unique_ptr<ExifData, ExifDataUnref> exif(exif_data_new());
    if (!exif) return as_stored;
    exif_data_unset_option(exif.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif.get(), segment.data.data(), segment.length);
    // The first directory describes the picture itself (the second its thumbnail).
    const ExifEntry *entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 || !entry->data)
        return as_stored;
    const int value = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
    return value >= 1 && value <= 8 ? value : as_stored;
}

// The first Exif segment decides; segments of other kinds are passed over.
int orientation_of(const ExifSegment &segment) { return segment.found ? orientation_of_segment(segment) : as_stored; }

void choose_output(jpeg_decompress_struct &info, std::size_t fit_width, std::size_t fit_height)
{
    if (info.num_components == 1)
        info.out_color_space = JCS_GRAYSCALE;
    else if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        info.out_color_space = JCS_CMYK;
    else
        info.out_color_space = JCS_RGB;
    info.scale_num = 1;
    info.scale_denom = 1;
    // Never below the smallest cover: that test is on the picture's own size.
    const Size fit = fit_size(info.image_width, info.image_height, fit_width, fit_height);
    const std::size_t least_width = std::max(fit.width, min_cover_side);
    const std::size_t least_height = std::max(fit.height, min_cover_side);
    for (unsigned denominator : {8u, 4u, 2u}) {
        if ((info.image_width + denominator - 1) / denominator >= least_width &&
            (info.image_height + denominator - 1) / denominator >= least_height) {
            info.scale_denom = denominator;
            break;
        }
    }
}

// Reads the header and starts decompression; orientation receives the
// Exif orientation. The shrink is chosen for the picture as it will stand.
bool start(JpegReader &reader, std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height,
           int &orientation)
{
    reader.info.err = jpeg_std_error(&reader.error.manager);
    reader.error.manager.error_exit = jump_out;
    reader.error.manager.emit_message = note_message;
    reader.error.manager.output_message = print_nothing;
    if (setjmp(reader.error.jump)) return false;
    jpeg_create_decompress(&reader.info);
    reader.info.client_data = &reader;
    reader.info.mem->max_memory_to_use = max_jpeg_memory;
    reader.progress.progress_monitor = count_scans;
    reader.info.progress = &reader.progress;
    jpeg_mem_src(&reader.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_set_marker_processor(&reader.info, JPEG_APP0 + 1, read_app1);
    jpeg_read_header(&reader.info, TRUE);
    if (reader.info.image_width == 0 || reader.info.image_height == 0) return false;
    orientation = orientation_of(reader.exif);
    if (swaps_sides(orientation))
        choose_output(reader.info, fit_height, fit_width);
    else
        choose_output(reader.info, fit_width, fit_height);
    jpeg_calc_output_dimensions(&reader.info);
    const std::uint64_t pixels = std::uint64_t{reader.info.output_width} * reader.info.output_height;
    if (pixels == 0 || pixels > max_picture_pixels) return false;
    jpeg_start_decompress(&reader.info);
    return true;
}

void row_to_gray(const jpeg_decompress_struct &info, const JSAMPLE *row, std::uint8_t *gray)
{
    const JDIMENSION width = info.output_width;
    for (JDIMENSION x = 0; x < width; ++x) {
        if (info.out_color_space == JCS_GRAYSCALE) {
            gray[x] = row[x];
        } else if (info.out_color_space == JCS_RGB) {
            gray[x] = gray::gray_of(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        } else {
            // Adobe writes CMYK inverted (255 = no ink); others store ink.
            std::uint32_t c = row[4 * x], m = row[4 * x + 1], y = row[4 * x + 2], k = row[4 * x + 3];
            if (!info.saw_Adobe_marker) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            gray[x] = gray::gray_of(c * k / 255, m * k / 255, y * k / 255);
        }
    }
}

bool read_rows(JpegReader &reader, std::uint8_t *gray, JSAMPLE *row)
{
    if (setjmp(reader.error.jump)) return false;
    jpeg_decompress_struct &info = reader.info;
    while (info.output_scanline < info.output_height) {
        const JDIMENSION y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) return false;
        row_to_gray(info, row, gray + std::size_t{y} * info.output_width);
    }
    return true;
}

// The picture turned or mirrored as its orientation says: each pixel of
// the result is read from where the stored rows hold it.
GrayImage oriented(const GrayImage &stored, int orientation)
{
    const std::size_t w = stored.width, h = stored.height;
    const bool swapped = swaps_sides(orientation);
    GrayImage result{swapped ? h : w, swapped ? w : h, std::vector<std::uint8_t>(w * h)};
    for (std::size_t y = 0; y < result.height; ++y) {
        for (std::size_t x = 0; x < result.width; ++x) {
            std::size_t sx = x, sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x, sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y, sy = x; break;
            case 6: sx = y, sy = h - 1 - x; break;
            case 7: sx = w - 1 - y, sy = h - 1 - x; break;
            case 8: sx = w - 1 - y, sy = x; break;
            default: break;
            }
            result.pixels[y * result.width + x] = stored.pixels[sy * w + sx];
        }
    }
    return result;
}

} // namespace

std::optional<GrayImage> decode_jpeg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    std::unique_ptr<JpegReader, JpegReaderFree> reader(new JpegReader);
    int orientation = as_stored;
    if (!start(*reader, bytes, fit_width, fit_height, orientation)) return std::nullopt;
    GrayImage image;
    image.width = reader->info.output_width;
    image.height = reader->info.output_height;
    image.pixels.resize(image.width * image.height);
    std::vector<JSAMPLE> row(image.width * static_cast<std::size_t>(reader->info.output_components));
    if (!read_rows(*reader, image.pixels.data(), row.data())) return std::nullopt;
    if (orientation == as_stored) return image;
    reader.reset(); // libjpeg's memory goes before the turned copy comes
    return oriented(image, orientation);
}

} // namespace inkview::services
