// togray: converts a GIF, BMP or TIFF file to an 8-bit gray picture through
// the gray decoders, as a device application would see it. The format comes
// from the file's first bytes unless --format names it; the output is binary
// PGM (.pgm) or 8-bit gray PNG (.png). With --max-pixels the file, which
// must then be a regular file, is mapped into memory and decoded by the
// decoder's memory entry point under that pixel budget, which it checks
// before allocating anything; a picture refused is named with the
// decoder's status.
//
// Exit status: 0 a bitmap came back and was written, 1 the decoder returned
// none, 2 wrong usage, an unknown format or an output that cannot be written.
// The decoders' own messages reach standard error unchanged.
#include <fcntl.h>
#include <png.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "graydecoders.h"
#include "helpers/owners.h"
#include "picture_format.h"

namespace {

constexpr const char *usage_text = "usage: togray [--format gif|bmp|tiff] [--max-pixels N] INPUT OUTPUT\n"
                                   "Converts a GIF, BMP or TIFF picture to 8-bit gray. The format is read from\n"
                                   "the input's first bytes unless --format is given; OUTPUT ending in .pgm is\n"
                                   "written as binary PGM, ending in .png as 8-bit gray PNG. With --max-pixels,\n"
                                   "a picture whose rasters (for GIF all of them together) have more than N\n"
                                   "pixels is refused before the decoder allocates them; INPUT must then be a\n"
                                   "regular file (it is mapped, not read into memory).\n"
                                   "Exit status: 0 converted, 1 the decoder returned no picture, 2 wrong usage,\n"
                                   "unknown format or an output that cannot be written.\n";

// A format of the project's table that togray converts: one with a gray
// decoder. Null: none.
using Format = const picture_format::FormatRow *;
enum class Output { pgm, png };

using BitmapPtr = owned::Malloced<ibitmap>;

int fail(int status, const std::string &message)
{
    std::fprintf(stderr, "togray: %s\n", message.c_str());
    return status;
}

Format converted(Format row) { return row && row->from_memory && row->from_file ? row : nullptr; }

Format format_named(std::string_view name) { return converted(picture_format::row_keyed(name)); }

std::optional<Output> output_of(std::string_view path)
{
    const auto ends_with = [&](std::string_view suffix) {
        return path.size() > suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (ends_with(".pgm")) return Output::pgm;
    if (ends_with(".png")) return Output::png;
    return std::nullopt;
}

// The project's sniffer names the format; togray decodes those of the gray
// decoders.
Format format_of(const unsigned char *head, std::size_t size)
{
    return converted(picture_format::row_told_by(std::string_view(reinterpret_cast<const char *>(head), size)));
}

// The whole input for a memory entry point: a regular file mapped read-only,
// so that its pages are read as the decoder reaches them and a file with a
// vast hole, or one larger than memory, costs no more than what is decoded.
// Anything else (a pipe, a device such as /dev/zero) may stream without end
// and is refused: reading it whole would put no bound on memory.
class InputBytes {
public:
    InputBytes() = default;
    InputBytes(const InputBytes &) = delete;
    InputBytes &operator=(const InputBytes &) = delete;
    ~InputBytes()
    {
        if (mapped_) ::munmap(mapped_, size_);
    }

    // Null on success, else why the input cannot be had.
    std::optional<std::string> open(const char *path)
    {
        // Without O_NONBLOCK, opening a FIFO waits for a writer: the kind of
        // file is known only after the open, so the open must not wait.
        const owned::Fd fd{owned::Descriptor(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
        if (!fd) return std::string(std::strerror(errno));
        struct stat status {};
        if (::fstat(fd.get().get(), &status) != 0) return std::string(std::strerror(errno));
        if (!S_ISREG(status.st_mode)) return std::string("--max-pixels reads regular files only");
        if (static_cast<std::uintmax_t>(status.st_size) > SIZE_MAX) return std::string(std::strerror(EFBIG));
        size_ = static_cast<std::size_t>(status.st_size);
        if (size_ == 0) return std::nullopt; // nothing to map
        void *mapped = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd.get().get(), 0);
        if (mapped == MAP_FAILED) return std::string(std::strerror(errno));
        mapped_ = mapped;
        return std::nullopt;
    }

    const void *data() const { return mapped_ ? mapped_ : &empty_; }
    std::size_t size() const { return size_; }

private:
    void *mapped_ = nullptr;
    std::size_t size_ = 0;
    unsigned char empty_ = 0;
};

// Through the memory entry point under the budget; messages where the path
// function prints them, naming the file as it does.
ibitmap *decode_in_memory(Format format, const char *path, const InputBytes &bytes, std::uint64_t max_pixels,
                          gray_status &status)
{
    const gray_options options{max_pixels, nullptr, nullptr, path, nullptr, 0};
    return format->from_memory(bytes.data(), bytes.size(), &options, &status);
}

bool write_pgm(const char *path, const ibitmap *bitmap)
{
    owned::File file(std::fopen(path, "wb"));
    if (!file) return false;
    const std::size_t count = static_cast<std::size_t>(bitmap->width) * bitmap->height;
    std::fprintf(file.get(), "P5\n%u %u\n255\n", bitmap->width, bitmap->height);
    if (std::fwrite(ibitmap_const_pixels(bitmap), 1, count, file.get()) != count) return false;
    return std::fclose(file.release()) == 0;
}

bool write_png(const char *path, const ibitmap *bitmap)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = bitmap->width;
    image.height = bitmap->height;
    image.format = PNG_FORMAT_GRAY;
    const bool written = png_image_write_to_file(&image, path, 0, ibitmap_const_pixels(bitmap),
                                                 static_cast<png_int_32>(bitmap->scanline), nullptr) != 0;
    png_image_free(&image);
    return written;
}

struct Arguments {
    Format format = nullptr;
    std::optional<std::uint64_t> max_pixels;
    const char *input = nullptr;
    const char *output = nullptr;
    bool help = false;
};

// A decimal count above 0.
std::optional<std::uint64_t> pixel_count(std::string_view text)
{
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t count = 0;
    for (const char digit : text) {
        if (digit < '0' || digit > '9') return std::nullopt;
        count = 10 * count + static_cast<std::uint64_t>(digit - '0');
    }
    if (count == 0) return std::nullopt;
    return count;
}

// Null when the command line is wrong; the message is then printed.
std::optional<Arguments> parse(int argc, char **argv)
{
    Arguments arguments;
    int position = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            arguments.help = true;
        } else if (arg == "--format") {
            if (i + 1 >= argc || !(arguments.format = format_named(argv[i + 1]))) {
                fail(2, "--format takes gif, bmp or tiff (see togray --help)");
                return std::nullopt;
            }
            ++i;
        } else if (arg == "--max-pixels") {
            if (i + 1 >= argc || !(arguments.max_pixels = pixel_count(argv[i + 1]))) {
                fail(2, "--max-pixels takes a number of pixels above 0 (see togray --help)");
                return std::nullopt;
            }
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail(2, "unknown option " + std::string(arg) + " (see togray --help)");
            return std::nullopt;
        } else if (position == 0) {
            arguments.input = argv[i], ++position;
        } else if (position == 1) {
            arguments.output = argv[i], ++position;
        } else {
            fail(2, "too many arguments (see togray --help)");
            return std::nullopt;
        }
    }
    if (!arguments.help && position != 2) {
        fail(2, "expected INPUT and OUTPUT (see togray --help)");
        return std::nullopt;
    }
    return arguments;
}

int convert(const Arguments &arguments)
{
    const std::optional<Output> output = output_of(arguments.output);
    if (!output) return fail(2, std::string(arguments.output) + ": the output must end in .pgm or .png");
    // Under a budget the input is opened (and refused unless a regular
    // file) before anything reads it, the format's bytes too.
    InputBytes bytes;
    if (arguments.max_pixels)
        if (const auto failure = bytes.open(arguments.input))
            return fail(2, std::string(arguments.input) + ": " + *failure);
    Format format = arguments.format;
    if (!format && arguments.max_pixels) {
        format = format_of(static_cast<const unsigned char *>(bytes.data()), std::min<std::size_t>(bytes.size(), 8));
        if (!format) return fail(2, std::string(arguments.input) + ": not a GIF, BMP or TIFF file");
    } else if (!format) {
        owned::File file(std::fopen(arguments.input, "rb"));
        if (!file) return fail(2, std::string(arguments.input) + ": " + std::strerror(errno));
        unsigned char head[8] = {};
        const std::size_t size = std::fread(head, 1, sizeof head, file.get());
        format = format_of(head, size);
        if (!format) return fail(2, std::string(arguments.input) + ": not a GIF, BMP or TIFF file");
    }
    BitmapPtr bitmap;
    if (arguments.max_pixels) {
        gray_status status = GRAY_BAD_DATA;
        bitmap.reset(decode_in_memory(format, arguments.input, bytes, *arguments.max_pixels, status));
        if (!bitmap)
            return fail(1, std::string(arguments.input) + ": no picture decoded (" + gray_status_name(status) + ")");
    } else {
        bitmap.reset(format->from_file(arguments.input));
        if (!bitmap) return fail(1, std::string(arguments.input) + ": no picture decoded");
    }
    if (*output == Output::png && (bitmap->width == 0 || bitmap->height == 0))
        return fail(2, std::string(arguments.output) + ": a PNG cannot hold a picture of no pixels");
    const bool written =
        *output == Output::pgm ? write_pgm(arguments.output, bitmap.get()) : write_png(arguments.output, bitmap.get());
    if (!written) return fail(2, std::string("cannot write ") + arguments.output);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::optional<Arguments> arguments = parse(argc, argv);
    if (!arguments) return 2;
    if (arguments->help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    return convert(*arguments);
}
