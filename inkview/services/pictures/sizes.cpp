// Picture sizes read the way the project's decoders read them.
//
// GIF: the decoder allocates a raster for every image descriptor it meets,
// whatever the logical screen says, so every descriptor counts. It also
// stops reading an image's data at the sub-block that holds the end code
// (or after which its raster is full) and takes the next sub-block's count
// byte as a block byte: a walk that skips sub-blocks by their counts would
// not meet the descriptors the decoder meets after an early end code. So
// the walk below follows the code stream far enough to know where the
// decoder stops: code widths, clear and end codes, codes beyond the table,
// and the length of every string whose table entries it can trust. A
// stream that names a stale table place makes lengths unknown; from there
// on every sub-block boundary is taken as a place where decoding may have
// stopped, and the block loop is followed from each of them too.
//
// BMP: the decoder's header fields, bytes past the end reading as zero.
// TIFF: libtiff opens the first directory from memory; its width and length.
#include "services/pictures/sizes.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <tiffio.h>

#include "helpers/owners_tiff.h"
#include "services/pictures/images.h"

namespace inkview::services {
namespace {

using picture_format::Format;

std::uint32_t le(std::span<const std::uint8_t> bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        const std::size_t place = at + static_cast<std::size_t>(i);
        value = (value << 8) | (place < bytes.size() ? bytes[place] : 0u);
    }
    return value;
}

// ---- GIF ----------------------------------------------------------------

constexpr int table_size = 4096;
constexpr int max_datasize = 11;

// The part of the LZW decoder that decides where decoding stops.
class CodeStream {
public:
    enum class Step { more, end, error };

    CodeStream(int datasize, std::uint64_t limit)
        : datasize_(datasize), clear_(1 << datasize), eoi_(clear_ + 1), limit_(limit)
    {
        for (int code = 0; code < clear_; ++code) length_[static_cast<std::size_t>(code)] = 1;
        reset();
    }

    // One sub-block of data.
    Step take(std::span<const std::uint8_t> block)
    {
        for (const std::uint8_t byte : block) {
            accumulator_ += static_cast<std::uint32_t>(byte) << bits_;
            bits_ += 8;
            while (bits_ >= codesize_) {
                const int code = static_cast<int>(accumulator_ & static_cast<std::uint32_t>(codemask_));
                accumulator_ >>= codesize_;
                bits_ -= codesize_;
                const Step step = code_of(code);
                if (step != Step::more) return step;
            }
        }
        return Step::more;
    }

    // Whether the raster is surely full, and whether it may be.
    bool surely_full() const { return fill_ >= limit_; }
    bool maybe_full() const { return uncertain_ || fill_ >= limit_; }

private:
    void reset()
    {
        codesize_ = datasize_ + 1;
        codemask_ = (1 << codesize_) - 1;
        avail_ = clear_ + 2;
        oldcode_ = -1;
    }

    // A new table entry: the old string and one byte.
    void add_entry()
    {
        if (avail_ >= table_size) return;
        length_[static_cast<std::size_t>(avail_)] = static_cast<std::uint16_t>(previous_ ? previous_ + 1 : 0);
        ++avail_;
        if ((avail_ & codemask_) == 0 && avail_ < table_size) {
            ++codesize_;
            codemask_ += avail_;
        }
    }

    Step code_of(int code)
    {
        if (code == eoi_) return Step::end;
        if (code == clear_) {
            reset();
            return Step::more;
        }
        if (oldcode_ == -1) { // a first code writes one byte, whatever it names
            fill_ += 1;
            previous_ = code < clear_ ? 1 : 0;
            oldcode_ = code;
            return Step::more;
        }
        if (code > avail_) return Step::error;
        const bool is_avail = code == avail_;
        const std::uint32_t length =
            is_avail ? (previous_ ? previous_ + 1 : 0) : length_[static_cast<std::size_t>(code)];
        if (length == 0) {
            // Through the stale tables: at least one byte, or a chain too
            // long, which ends decoding with an error.
            uncertain_ = true;
            fill_ += 1;
        } else {
            fill_ += length;
        }
        add_entry();
        previous_ = length;
        oldcode_ = code;
        return Step::more;
    }

    int datasize_, clear_, eoi_;
    std::uint64_t limit_;
    int codesize_ = 0, codemask_ = 0, avail_ = 0, oldcode_ = -1;
    std::uint32_t accumulator_ = 0;
    int bits_ = 0;
    std::uint32_t previous_ = 0; // length of the last string, 0 when unknown
    std::uint64_t fill_ = 0;
    bool uncertain_ = false;
    std::array<std::uint16_t, table_size> length_{};
};

class GifWalk {
public:
    explicit GifWalk(std::span<const std::uint8_t> bytes)
        : bytes_(bytes), queued_(bytes.size() + 1, false), budget_(8 * std::uint64_t{bytes.size()} + 4096)
    {
    }

    bool within_cap()
    {
        if (bytes_.size() < 13) return true; // the decoder stops at its header
        global_ = (bytes_[10] & 0x80) != 0;
        std::size_t start = 13;
        if (global_) start += 3 * (std::size_t{1} << ((bytes_[10] & 7) + 1));
        queue(std::min(start, bytes_.size()));
        while (!pending_.empty() && !refused_) {
            const std::size_t at = pending_.back();
            pending_.pop_back();
            block_loop(at);
        }
        return !refused_;
    }

private:
    void queue(std::size_t at)
    {
        if (at <= bytes_.size() && !queued_[at]) {
            queued_[at] = true;
            pending_.push_back(at);
        }
    }

    // Counts bytes walked; a file that makes the walk go over and over the
    // same bytes is refused rather than walked for long.
    bool spend(std::size_t count)
    {
        if (count > budget_) refused_ = true;
        budget_ -= std::min<std::uint64_t>(count, budget_);
        return !refused_;
    }

    void block_loop(std::size_t at)
    {
        while (at < bytes_.size() && spend(1)) {
            const std::uint8_t block = bytes_[at++];
            if (block == 0x00) continue;
            if (block == 0x21) {
                at = skip_extension(at);
            } else if (block == 0x2C) {
                const auto next = image(at);
                if (!next) return;
                at = *next;
            } else {
                return; // the trailer, or a byte the decoder calls illegal
            }
        }
    }

    std::size_t skip_extension(std::size_t at)
    {
        at = std::min(at + 1, bytes_.size()); // the label
        while (at < bytes_.size() && spend(1)) {
            const std::size_t count = bytes_[at++];
            if (count == 0) break;
            at = std::min(at + count, bytes_.size());
            if (!spend(count)) break;
        }
        return at;
    }

    // Where the block loop goes on after the image at `at`, or nothing when
    // the decoder stops reading the file.
    std::optional<std::size_t> image(std::size_t at)
    {
        if (at + 9 > bytes_.size()) return std::nullopt;
        const std::uint64_t pixels = std::uint64_t{le(bytes_, at + 4, 2)} * le(bytes_, at + 6, 2);
        const std::uint8_t packed = bytes_[at + 8];
        at += 9;
        const bool local = (packed & 0x80) != 0;
        if (!local && !global_) return std::nullopt;
        total_ += pixels;
        if (pixels > max_picture_pixels || total_ > max_gif_frame_pixels) {
            refused_ = true;
            return std::nullopt;
        }
        if (local) at = std::min(at + 3 * (std::size_t{1} << ((packed & 7) + 1)), bytes_.size());
        if (at >= bytes_.size() || bytes_[at] > max_datasize) return std::nullopt;
        CodeStream codes(bytes_[at++], pixels);
        for (;;) {
            if (at >= bytes_.size()) return at;
            const std::size_t count = bytes_[at++];
            if (count == 0) return at;
            std::array<std::uint8_t, 255> block{}; // bytes past the end read as zero
            const std::size_t have = std::min(count, bytes_.size() - at);
            std::memcpy(block.data(), bytes_.data() + at, have);
            at += have;
            if (!spend(count)) return std::nullopt;
            const CodeStream::Step step = codes.take({block.data(), count});
            if (step == CodeStream::Step::error) return std::nullopt;
            if (step == CodeStream::Step::end || codes.surely_full()) return at;
            if (codes.maybe_full()) queue(at);
        }
    }

    std::span<const std::uint8_t> bytes_;
    std::vector<bool> queued_;
    std::vector<std::size_t> pending_;
    std::uint64_t budget_;
    std::uint64_t total_ = 0;
    bool global_ = false;
    bool refused_ = false;
};

// ---- BMP ----------------------------------------------------------------

std::uint64_t bmp_pixels(std::span<const std::uint8_t> bytes)
{
    const std::uint32_t info_size = le(bytes, 14, 4);
    std::int64_t width = 0, height = 0;
    if (info_size == 12) { // OS/2 1.x: signed 16-bit sides
        width = static_cast<std::int16_t>(le(bytes, 18, 2));
        height = static_cast<std::int16_t>(le(bytes, 20, 2));
    } else {
        width = static_cast<std::int32_t>(le(bytes, 18, 4));
        height = static_cast<std::int32_t>(le(bytes, 22, 4));
    }
    if (width <= 0) return 0; // refused by the decoder before it allocates
    return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height < 0 ? -height : height);
}

// ---- TIFF ---------------------------------------------------------------

struct MemoryTiff {
    std::span<const std::uint8_t> bytes;
    std::uint64_t offset = 0;
};

tmsize_t tiff_read(thandle_t handle, void *into, tmsize_t size)
{
    auto *file = static_cast<MemoryTiff *>(handle);
    if (size < 0 || file->offset >= file->bytes.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), file->bytes.size() - file->offset);
    std::memcpy(into, file->bytes.data() + file->offset, count);
    file->offset += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t tiff_write(thandle_t, void *, tmsize_t)
{
    return 0;
}

toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
{
    auto *file = static_cast<MemoryTiff *>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? file->offset : whence == SEEK_END ? file->bytes.size() : 0;
    file->offset = base + offset;
    return file->offset;
}

int tiff_close(thandle_t)
{
    return 0;
}

toff_t tiff_size(thandle_t handle)
{
    return static_cast<MemoryTiff *>(handle)->bytes.size();
}

int tiff_map(thandle_t, void **, toff_t *)
{
    return 0;
}

void tiff_unmap(thandle_t, void *, toff_t) {}

int tiff_quiet(TIFF *, void *, const char *, const char *, va_list)
{
    return 1; // handled: the decoder reports the file's faults when it reads it
}

// The first directory's pixel count; nothing when libtiff cannot open it
// (the decoder would not either).
std::optional<std::uint64_t> tiff_pixels(std::span<const std::uint8_t> bytes)
{
    const owned::TiffOptions options(TIFFOpenOptionsAlloc());
    if (!options) return std::nullopt;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_quiet, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_quiet, nullptr);
    MemoryTiff file{bytes};
    const owned::Tiff tiff(TIFFClientOpenExt("cover", "rm", &file, tiff_read, tiff_write,
                                                                 tiff_seek, tiff_close, tiff_size, tiff_map,
                                                                 tiff_unmap, options.get()));
    if (!tiff) return std::nullopt;
    std::uint32_t width = 0, height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1)
        return std::nullopt;
    return std::uint64_t{width} * height;
}

} // namespace

bool within_pixel_cap(Format format, std::span<const std::uint8_t> bytes)
{
    switch (format) {
    case Format::gif: return GifWalk(bytes).within_cap();
    case Format::bmp: return bmp_pixels(bytes) <= max_picture_pixels;
    case Format::tiff: {
        const auto pixels = tiff_pixels(bytes);
        return pixels && *pixels <= max_picture_pixels;
    }
    default: return true;
    }
}

} // namespace inkview::services
