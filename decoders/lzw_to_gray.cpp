// GIF 87a/89a pictures to 8-bit gray bitmaps: the block structure.
//
// The file is read in order: header, logical screen descriptor, global
// colour map, then blocks (images, extensions, trailer). Every colour of the
// map in use goes through a gamma table to three 16-bit intensities, which
// are mixed into one gray byte; each image's LZW data (lzw_codes.h) is then
// decoded straight into a raster of those gray levels. The result is the
// last image completed.
//
// The path function reads a buffered stream, prints its diagnostics on
// standard error and keeps all its state in module storage, so one call at
// a time. The memory function reads bytes in memory with a state of its
// own for each call, and sends the same diagnostics to the caller's sink.
#define _FILE_OFFSET_BITS 64

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "decoder_support.h"
#include "graydecoders.h"
#include "helpers/owners.h"
#include "lzw_codes.h"
#include "messages.h"

namespace {

using gray::lzw::CodeResult;
using gray::lzw::CodeStream;
using gray::lzw::Fault;

using RasterPtr = owned::Malloced<unsigned char>;

// The picture's bytes: a file's buffered stream, or bytes in memory.
class Input {
public:
    Input() = default;
    explicit Input(FILE *file) : file_(file) {}
    Input(const unsigned char *data, std::size_t size) : data_(data), size_(data ? size : 0) {}

    int get()
    {
        if (file_) return std::getc(file_);
        return at_ < size_ ? data_[at_++] : EOF;
    }

    std::size_t read(unsigned char *into, std::size_t count)
    {
        if (file_) return std::fread(into, 1, count, file_);
        const std::size_t got = count < size_ - at_ ? count : size_ - at_;
        if (got != 0) std::memcpy(into, data_ + at_, got);
        at_ += got;
        return got;
    }

    // Bytes in memory only: where reading is, and a jump to a place the
    // structure walk found (never past the end).
    std::size_t position() const { return at_; }
    int byte_at(std::size_t place) const { return place < size_ ? data_[place] : EOF; }
    void jump(std::size_t place) { at_ = place < size_ ? place : size_; }
    bool in_memory() const { return data_ != nullptr; }

private:
    FILE *file_ = nullptr;
    const unsigned char *data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t at_ = 0;
};

constexpr int max_side = 65535; // rows and columns

// Where the structure walk of a budgeted decode found each image: the place
// after its 0x2C (its descriptor) and the place after its data's last
// sub-block. Between the end of one image's data and the next image there
// are only extensions and 0x00 bytes, which the walk has skipped already.
struct FrameSpan {
    std::size_t descriptor;
    std::size_t data_end;
};

// The images of the walk, in file order, and where the blocks after the
// screen and global map begin. Bounded by the budget: each image counts at
// least GRAY_GIF_FRAME_PIXELS.
struct FrameList {
    owned::Malloced<FrameSpan> spans;
    std::size_t count = 0;
    std::size_t capacity = 0;
    std::size_t blocks_start = 0;

    // False when no room could be had: the list then ends there.
    bool add(FrameSpan span)
    {
        if (count == capacity) {
            const std::size_t grown = capacity ? 2 * capacity : 16;
            void *more = std::realloc(spans.get(), grown * sizeof(FrameSpan));
            if (!more) return false;
            (void)spans.release();
            spans.reset(static_cast<FrameSpan *>(more));
            capacity = grown;
        }
        spans.get()[count++] = span;
        return true;
    }
};

// All the state of one decode. The path function's is module storage, zero
// at program start; each memory decode has its own, zeroed the same way.
struct Gif {
    CodeStream codes;
    std::uint16_t gamtab[256];
    std::uint16_t red[256];
    std::uint16_t green[256];
    std::uint16_t blue[256];
    unsigned char globalmap[768];
    int global;
    int globalbits;
    // The gray level of every colour index for the current image.
    unsigned char levels[256];
    int width;
    int height;
    // The bitmap of the last image completed in the current call.
    ibitmap *bit;
    // Whether `bit` is an interlaced image whose rows are still in file
    // order. They are put in bitmap order where they lie when the file has
    // been read: an animation's earlier frames, which later ones replace,
    // never pay it.
    bool rows_in_file_order;
    // Two rows and a mark for every row of the largest image, for moving
    // the rows of an interlaced raster in place: no second buffer of the
    // image's size, whose fresh pages the system would have to clear.
    unsigned char row_carried[max_side];
    unsigned char row_spare[max_side];
    unsigned char row_moved[(max_side + 7) / 8];

    Input input;
    gray::Messages messages;
    const char *filename;
    std::uint64_t budget; // pixels all rasters may have together; 0: any
    std::uint64_t spent;
    std::uint64_t images_read;
    // A budgeted memory decode: the images its structure walk found, and
    // the next one to read. Reading jumps from one to the next while it is
    // where the walk was.
    const FrameList *frames;
    std::size_t next_frame;
    // Whether the result lacks data or reading stopped at a fault after it;
    // and, while there is no result, why.
    bool faulty;
    gray_status refusal;
};

Gif module_state;

void build_gamma_table(Gif &gif)
{
    // Adding 0.5 and truncating is the table's defined rounding (all values
    // are positive, so it is round-half-up): gamtab[128] = 23307.
    for (int i = 0; i < 256; ++i)
        // NOLINTNEXTLINE(bugprone-incorrect-roundings)
        gif.gamtab[i] = static_cast<std::uint16_t>(65535.0 * std::pow(i / 255.0, 1.5) + 0.5);
}

void initcolors(Gif &gif, const unsigned char *colors, int n)
{
    for (int i = 0; i < n; ++i) {
        gif.red[i] = gif.gamtab[colors[3 * i]];
        gif.green[i] = gif.gamtab[colors[3 * i + 1]];
        gif.blue[i] = gif.gamtab[colors[3 * i + 2]];
    }
}

// 16-bit intensities weighted 306/601/117 and scaled back to 8 bits; white
// (65535 each) would give 256.
unsigned char gray_level(const Gif &gif, unsigned char index)
{
    const std::uint32_t sum = gray::red_weight * gif.red[index] + gray::green_weight * gif.green[index] +
                              gray::blue_weight * gif.blue[index] + 32768;
    const std::uint32_t level = sum >> 18;
    return static_cast<unsigned char>(level > 255 ? 255 : level);
}

// Reads up to `count` bytes; the ones the file does not have read as zero.
void read_bytes(Gif &gif, unsigned char *buffer, std::size_t count)
{
    const std::size_t got = gif.input.read(buffer, count);
    if (got < count) std::memset(buffer + got, 0, count - got);
}

// A fault: the result, if any, is decoded in part; without one, `why` is
// the reason.
void fault(Gif &gif, gray_status why)
{
    gif.faulty = true;
    gif.refusal = why;
}

} // namespace

extern "C" void copy_pixel(int row, int column, unsigned char index)
{
    const Gif &gif = module_state;
    unsigned char *bytes = reinterpret_cast<unsigned char *>(gif.bit);
    const std::size_t place = 8 + static_cast<std::size_t>(row) * gif.bit->width + static_cast<std::size_t>(column);
    bytes[place] = gray_level(gif, index);
}

namespace {

struct Decoded {
    bool code_error;
    bool refused;
    std::uint64_t written;
};

// Reads the minimum code size; sizes whose clear code or widths would not
// fit the tables are refused.
bool start_lzw(Gif &gif, unsigned char *raster, std::uint64_t pixels)
{
    const int size = gif.input.get();
    if (size == EOF) {
        gif.messages.print("end of file before the LZW minimum code size\n");
        return false;
    }
    if (size > gray::lzw::max_datasize) {
        gif.messages.print("LZW minimum code size %d out of range\n", size);
        return false;
    }
    gif.codes.start(size, gif.levels, raster, pixels);
    return true;
}

// The image's sub-blocks, up to the one whose codes end.
Decoded decode_lzw(Gif &gif, unsigned char *raster, std::uint64_t pixels)
{
    if (!start_lzw(gif, raster, pixels)) return {true, true, 0};
    CodeStream &codes = gif.codes;
    bool code_error = false;
    for (;;) {
        const int count = gif.input.get();
        if (count <= 0) break;
        read_bytes(gif, codes.block(), static_cast<std::size_t>(count));
        const CodeResult result = codes.decode_block(count);
        if (result == CodeResult::error) {
            code_error = true;
            if (codes.fault() == Fault::code_too_large)
                gif.messages.print("code %d too large for %d\n", codes.fault_code(), codes.fault_avail());
            else
                gif.messages.print("string of code %d longer than %d bytes\n", codes.fault_code(),
                                   gray::lzw::table_size);
        }
        if (result != CodeResult::more) break;
        if (codes.full()) {
            gif.messages.print("raster full before eoi code\n");
            break;
        }
    }
    codes.fill_rest();
    return {code_error, false, codes.written()};
}

void warn_size(Gif &gif, std::uint64_t written, std::uint64_t pixels)
{
    // Both counts reach 65535 x 65535, past a 32-bit long.
    gif.messages.print("warning: wrong rastersize: %lld bytes\n", static_cast<long long>(written));
    gif.messages.print("         instead of %lld bytes\n", static_cast<long long>(pixels));
}

// The raster's buffer has room for a bitmap's 8-byte header before the
// pixels, so that an image whose rows keep their order is handed out as the
// result where it was decoded.
constexpr std::size_t header_bytes = 8;

// Interlaced files store every eighth row from 0, every eighth from 4,
// every fourth from 2, then the odd rows: the bitmap row of raster row k.
int bitmap_row(int k, int height)
{
    const int first = (height + 7) / 8, second = (height + 3) / 8, third = (height + 1) / 4;
    if (k < first) return 8 * k;
    k -= first;
    if (k < second) return 8 * k + 4;
    k -= second;
    if (k < third) return 4 * k + 2;
    return 2 * (k - third) + 1;
}

// Moves every raster row to its bitmap row, one cycle of the permutation at
// a time: the row carried goes to its place and the row that was there is
// carried on, until the cycle comes back to its start.
void reorder_interlaced(Gif &gif)
{
    if (!gif.bit || !gif.rows_in_file_order) return;
    gif.rows_in_file_order = false;
    const auto *header = reinterpret_cast<const unsigned char *>(gif.bit);
    const int height = gray::read_le16(header + 2);
    const std::size_t row_bytes = gray::read_le16(header);
    unsigned char *pixels = ibitmap_pixels(gif.bit);
    unsigned char *row_moved = gif.row_moved;
    const auto row = [&](int k) { return pixels + static_cast<std::size_t>(k) * row_bytes; };
    const auto moved = [&](int k) { return (row_moved[k >> 3] >> (k & 7) & 1) != 0; };
    const auto mark = [&](int k) { row_moved[k >> 3] = static_cast<unsigned char>(row_moved[k >> 3] | 1 << (k & 7)); };
    std::memset(row_moved, 0, static_cast<std::size_t>(height + 7) / 8);
    for (int start = 0; start < height; ++start) {
        if (moved(start)) continue;
        mark(start);
        int to = bitmap_row(start, height);
        if (to == start) continue;
        unsigned char *carried_row = gif.row_carried, *spare = gif.row_spare;
        std::memcpy(carried_row, row(start), row_bytes);
        while (to != start) {
            std::memcpy(spare, row(to), row_bytes);
            std::memcpy(row(to), carried_row, row_bytes);
            mark(to);
            std::swap(carried_row, spare);
            to = bitmap_row(to, height);
        }
        std::memcpy(row(start), carried_row, row_bytes);
    }
}

// Raster sizes a fuzzing build treats as out of memory, to keep its runs fast.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 20;
#else
constexpr std::uint64_t max_pixels = UINT64_MAX;
#endif

unsigned char *allocate_raster(std::uint64_t pixels)
{
    const auto bytes = gray::checked_add(pixels, header_bytes + gray::lzw::raster_spare);
    if (!bytes || pixels > max_pixels) return nullptr;
    // Not zeroed: decoding writes every place of the image, the ones it
    // does not reach included.
    auto *block = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(*bytes)));
    gray::advise_huge_pages(block, static_cast<std::size_t>(*bytes));
    return block;
}

// Makes a decoded image the result, replacing the earlier one. The result is
// allocated in any case, so that an image whose bitmap cannot be had fails
// as it would with a bitmap of its own. That allocation goes back untouched
// and the raster, whose pixels are gray levels already, becomes the result:
// untouched pages cost neither zeroing nor faults. An interlaced image's
// rows are put in order when the file has been read.
void complete_image(Gif &gif, RasterPtr &block, std::uint64_t pixels, bool interlaced, bool whole)
{
    gif.rows_in_file_order = false;
    std::free(gif.bit);
    gif.bit = nullptr;
    const auto bytes = gray::checked_add(pixels, header_bytes);
    if (bytes) gif.bit = static_cast<ibitmap *>(std::malloc(static_cast<std::size_t>(*bytes)));
    if (!gif.bit) {
        gif.messages.print("not enough memory for image\n");
        fault(gif, GRAY_OUT_OF_MEMORY);
        return;
    }
    std::free(gif.bit);
    gif.bit = reinterpret_cast<ibitmap *>(block.release());
    gif.rows_in_file_order = interlaced;
    gif.faulty = !whole;
    gray::set_gray_header(gif.bit, static_cast<std::uint32_t>(gif.width), static_cast<std::uint32_t>(gif.height));
}

// One image, from its descriptor to the end of its data. False when the
// reading of the file ends with it.
bool read_image(Gif &gif)
{
    unsigned char descriptor[9];
    if (gif.input.read(descriptor, sizeof descriptor) != sizeof descriptor) {
        gif.messages.print_errno(gif.filename);
        fault(gif, GRAY_BAD_DATA);
        return false;
    }
    gif.width = gray::read_le16(descriptor + 4);
    gif.height = gray::read_le16(descriptor + 6);
    const int packed = descriptor[8];
    const bool local = (packed & 0x80) != 0;
    const bool interlaced = (packed & 0x40) != 0;
    if (!local && !gif.global) {
        gif.messages.print("no colormap present for image\n");
        fault(gif, GRAY_BAD_DATA);
        return false;
    }
    const std::uint64_t pixels = static_cast<std::uint64_t>(gif.width) * static_cast<std::uint64_t>(gif.height);
    // The budget was checked against every descriptor before decoding; a
    // file read differently here is still held to it.
    const std::uint64_t cost = pixels + (gif.images_read++ ? GRAY_GIF_FRAME_PIXELS : 0);
    if (gif.budget != 0 && (cost > gif.budget || gif.spent > gif.budget - cost)) {
        std::free(std::exchange(gif.bit, nullptr));
        fault(gif, GRAY_OVER_BUDGET);
        return false;
    }
    gif.spent += cost;
    RasterPtr owner(allocate_raster(pixels));
    if (!owner) {
        gif.messages.print("not enough memory for image\n");
        fault(gif, GRAY_OUT_OF_MEMORY);
        return false;
    }
    unsigned char *raster = owner.get() + header_bytes;
    if (local) {
        const int n = 1 << ((packed & 7) + 1);
        gif.messages.note("   local colors: %d\n", n);
        unsigned char localmap[768];
        read_bytes(gif, localmap, 3 * static_cast<std::size_t>(n));
        initcolors(gif, localmap, n);
    } else {
        initcolors(gif, gif.globalmap, 1 << gif.globalbits);
    }
    for (int i = 0; i < 256; ++i) gif.levels[i] = gray_level(gif, static_cast<unsigned char>(i));
    const Decoded decoded = decode_lzw(gif, raster, pixels);
    if (!decoded.refused && decoded.written != pixels) warn_size(gif, decoded.written, pixels);
    if (decoded.code_error) {
        fault(gif, GRAY_BAD_DATA);
        return false;
    }
    complete_image(gif, owner, pixels, interlaced, decoded.written >= pixels);
    return true;
}

// Extensions are skipped whole: the label, then sub-blocks up to a count of 0.
void skip_extension(Gif &gif)
{
    unsigned char dropped[256];
    gif.input.get();
    for (;;) {
        const int count = gif.input.get();
        if (count <= 0) return;
        read_bytes(gif, dropped, static_cast<std::size_t>(count));
    }
}

bool read_signature(Gif &gif)
{
    unsigned char header[6];
    read_bytes(gif, header, sizeof header);
    if (std::memcmp(header, "GIF", 3) != 0) {
        gif.messages.print("file is not a GIF file\n");
        fault(gif, GRAY_NOT_THIS_FORMAT);
        return false;
    }
    if (std::memcmp(header + 3, "87a", 3) != 0 && std::memcmp(header + 3, "89a", 3) != 0) {
        gif.messages.print("unknown GIF version number\n");
        fault(gif, GRAY_UNSUPPORTED);
        return false;
    }
    return true;
}

void read_screen(Gif &gif)
{
    unsigned char screen[7];
    read_bytes(gif, screen, sizeof screen);
    gif.global = screen[4] & 0x80;
    if (gif.global) {
        gif.globalbits = (screen[4] & 7) + 1;
        read_bytes(gif, gif.globalmap, 3 * (std::size_t{1} << gif.globalbits));
    }
}

// When reading is where the structure walk was after the screen or after
// an image's data, the walk has read what follows up to the next image: a
// jump there skips it again. Reading that stopped at the end code is one
// byte short of the walk, before the 0 that ends the data, which it would
// skip as a block of its own. Anywhere else (data read past an early end
// code) the blocks are read here, as without a walk.
bool jump_to_next_image(Gif &gif, std::size_t walk_was_at)
{
    const FrameList *frames = gif.frames;
    if (!frames || gif.next_frame >= frames->count) return false;
    const std::size_t at = gif.input.position();
    if (at != walk_was_at && !(at + 1 == walk_was_at && gif.input.byte_at(at) == 0)) return false;
    gif.input.jump(frames->spans.get()[gif.next_frame].descriptor);
    return true;
}

std::size_t walk_place_before_next(const Gif &gif)
{
    if (!gif.frames || gif.next_frame == 0) return gif.frames ? gif.frames->blocks_start : 0;
    return gif.frames->spans.get()[gif.next_frame - 1].data_end;
}

void read_file(Gif &gif)
{
    if (!read_signature(gif)) return;
    read_screen(gif);
    for (;;) {
        if (jump_to_next_image(gif, walk_place_before_next(gif))) {
            ++gif.next_frame;
            if (!read_image(gif)) return;
            continue;
        }
        // Reading left the walk's track: it does not come back to it.
        gif.frames = nullptr;
        const int block = gif.input.get();
        if (block == EOF || block == 0x3B) return;
        if (block == 0x00) continue;
        if (block == 0x21) {
            skip_extension(gif);
        } else if (block == 0x2C) {
            if (!read_image(gif)) return;
        } else {
            gif.messages.print("illegal GIF block type\n");
            fault(gif, GRAY_BAD_DATA);
            return;
        }
    }
}

// One decode on `gif`, whose input, messages, name and budget are set.
ibitmap *decode(Gif &gif)
{
    build_gamma_table(gif);
    gif.bit = nullptr;
    gif.rows_in_file_order = false;
    gif.spent = 0;
    gif.images_read = 0;
    gif.next_frame = 0;
    gif.faulty = false;
    gif.refusal = GRAY_BAD_DATA; // a file without images
    read_file(gif);
    reorder_interlaced(gif);
    gif.input = Input();
    return gif.bit;
}

ibitmap *decode_path(const char *path) noexcept
{
    Gif &gif = module_state;
    gif.bit = nullptr;
    gif.filename = path;
    gif.messages = gray::Messages();
    gif.budget = 0;
    gif.frames = nullptr;
    owned::File file(std::fopen(path, "rb"));
    if (!file) {
        build_gamma_table(gif);
        std::perror(path);
        return nullptr;
    }
    // The stream's own buffer would be one file system block: a read call
    // every 4 KB of a picture of megabytes.
    static char file_buffer[1 << 16];
    std::setvbuf(file.get(), file_buffer, _IOFBF, sizeof file_buffer);
    gif.input = Input(file.get());
    return decode(gif);
}

// ---- Sizes without decoding -----------------------------------------------

// The images the block structure holds, read as the decoder reads it, but
// with every image's data skipped by its sub-block counts. Each image after
// the first counts GRAY_GIF_FRAME_PIXELS beside its own pixels. With a
// budget the walk stops at the first image that takes the total over it
// (GRAY_OVER_BUDGET), so that it never reads more of a file than the budget
// pays for; with a list it records where each image lies.
struct Walk {
    const unsigned char *data;
    std::size_t size;
    std::size_t at = 0;

    int get() { return at < size ? data[at++] : EOF; }
    void skip(std::size_t count) { at += count < size - at ? count : size - at; }
    void skip_blocks()
    {
        for (int count; (count = get()) > 0;) skip(static_cast<std::size_t>(count));
    }
};

// One image descriptor at walk.at (after its 0x2C) and its data. False when
// the file ends inside the descriptor.
bool walk_image(Walk &walk, gray_info &info)
{
    if (walk.size - walk.at < 9) return false;
    const std::uint32_t width = gray::read_le16(walk.data + walk.at + 4);
    const std::uint32_t height = gray::read_le16(walk.data + walk.at + 6);
    const unsigned packed = walk.data[walk.at + 8];
    walk.at += 9;
    info.width = width, info.height = height;
    info.total_pixels += std::uint64_t{width} * height + (info.images != 0 ? GRAY_GIF_FRAME_PIXELS : 0);
    ++info.images;
    if (packed & 0x80) walk.skip(3 * (std::size_t{1} << ((packed & 7) + 1)));
    walk.get(); // the minimum code size
    walk.skip_blocks();
    return true;
}

gray_status scan(const unsigned char *data, std::size_t size, gray_info &info, std::uint64_t budget = 0,
                 FrameList *list = nullptr)
{
    info = {};
    if (!data) size = 0;
    if (size < 3 || std::memcmp(data, "GIF", 3) != 0) return GRAY_NOT_THIS_FORMAT;
    if (size < 6 || (std::memcmp(data + 3, "87a", 3) != 0 && std::memcmp(data + 3, "89a", 3) != 0))
        return GRAY_UNSUPPORTED;
    Walk walk{data, size};
    const unsigned screen_flags = size > 10 ? data[10] : 0;
    walk.at = 13;
    if (screen_flags & 0x80) walk.at += 3 * (std::size_t{1} << ((screen_flags & 7) + 1));
    if (walk.at > size) walk.at = size;
    if (list) list->blocks_start = walk.at;
    for (;;) {
        const int block = walk.get();
        if (block == EOF || block == 0x3B) break;
        if (block == 0x00) continue;
        if (block == 0x21) {
            walk.get();
            walk.skip_blocks();
            continue;
        }
        if (block != 0x2C) break;
        const std::size_t descriptor = walk.at;
        if (!walk_image(walk, info)) break;
        if (budget != 0 && info.total_pixels > budget) return GRAY_OVER_BUDGET;
        if (list && list->count + 1 == info.images && !list->add({descriptor, walk.at})) list = nullptr;
    }
    return info.images != 0 ? GRAY_DECODED : GRAY_BAD_DATA;
}

// A decode's state, zeroed as module storage is, and aligned as its code
// stream must be: calloc's fresh pages cost nothing until they are touched.
struct GifBlock {
    owned::Malloced<void> block;
    Gif *gif = nullptr;
};

GifBlock allocate_state()
{
    GifBlock state{owned::Malloced<void>(std::calloc(1, sizeof(Gif) + alignof(Gif)))};
    if (!state.block) return state;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(state.block.get());
    const std::size_t skip = (alignof(Gif) - start % alignof(Gif)) % alignof(Gif);
    state.gif = reinterpret_cast<Gif *>(static_cast<unsigned char *>(state.block.get()) + skip);
    return state;
}

ibitmap *decode_memory(const unsigned char *data, std::size_t size, const gray_options *options,
                       gray_status &status) noexcept
{
    // Clears the caller's detail before anything can be refused.
    gray::Messages messages(options);
    const std::uint64_t budget = options ? options->max_pixels : 0;
    // With a budget, one walk of the block structure both refuses a file
    // over it, before anything of its size is allocated, and finds the
    // images that decoding then reads.
    FrameList frames;
    if (budget != 0) {
        gray_info info;
        if (scan(data, size, info, budget, &frames) == GRAY_OVER_BUDGET) {
            status = GRAY_OVER_BUDGET;
            return nullptr;
        }
    }
    const GifBlock state = allocate_state();
    if (!state.gif) {
        status = GRAY_OUT_OF_MEMORY;
        return nullptr;
    }
    Gif *const gif = state.gif;
    gif->input = Input(data, size);
    gif->messages = messages;
    gif->filename = options ? options->name : nullptr;
    gif->budget = budget;
    gif->frames = budget != 0 ? &frames : nullptr;
    ibitmap *bitmap = decode(*gif);
    status = bitmap ? (gif->faulty ? GRAY_DECODED_IN_PART : GRAY_DECODED) : gif->refusal;
    return bitmap;
}

} // namespace

// The C declarations cannot be marked noexcept; everything behind them
// is C library calls and code that throws nothing.
extern "C" ibitmap *lzw_to_gray(const char *path) { return decode_path(path); }

extern "C" ibitmap *lzw_to_gray_from_memory(const void *data, std::size_t size, const gray_options *options,
                                            gray_status *status)
{
    gray_status ignored;
    return decode_memory(static_cast<const unsigned char *>(data), size, options, status ? *status : ignored);
}

extern "C" gray_status lzw_to_gray_info(const void *data, std::size_t size, gray_info *info)
{
    gray_info ignored;
    return scan(static_cast<const unsigned char *>(data), size, info ? *info : ignored);
}
