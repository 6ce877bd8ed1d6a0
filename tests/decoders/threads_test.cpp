// Two threads decoding different pictures at once through the memory entry
// points give what one thread gives decoding them one at a time: the same
// status, bitmap and messages for every picture. GIFs in both threads
// first, then GIFs in one beside BMP and TIFF pictures in the other.
//
// The pictures are made here, in the layouts the decoders take different
// paths for (palettes of every depth, interlace, several frames, local
// colour maps, run-length BMPs, compressed, striped and tiled TIFFs, files
// cut short so that messages are written); given a corpus folder that
// exists, its pictures are added to them.
//
// A plain program (no test framework), so that it also builds in a small
// ThreadSanitizer build of the decoders alone (thread_sanitizer/), where a
// data race on any decoder state ends it.
//
//   threads_test [CORPUS]    exit 0 all the same, 1 a difference
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bmp_writer.h"
#include "gif_writer.h"
#include "graydecoders.h"
#include "temp_folder.h"
#include "tiff_writer.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Decoder = ibitmap *(*)(const void *, std::size_t, const gray_options *, gray_status *);
using Info = gray_status (*)(const void *, std::size_t, gray_info *);

// Pictures above this many pixels are left out: the run stays quick under
// the sanitizer, and the small ones are the many.
constexpr std::uint64_t max_pixels = std::uint64_t{1} << 22;

struct Picture {
    std::string name;
    Decoder decode;
    Bytes bytes;
};

struct Result {
    gray_status status = GRAY_BAD_DATA;
    Bytes bitmap;
    std::string messages;

    bool operator==(const Result &) const = default;
};

void collect(void *context, const char *text) { *static_cast<std::string *>(context) += text; }

Result decode(const Picture &picture)
{
    Result result;
    const gray_options options{max_pixels, collect, &result.messages, picture.name.c_str(), nullptr, 0};
    ibitmap *bitmap = picture.decode(picture.bytes.data(), picture.bytes.size(), &options, &result.status);
    if (bitmap) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(bitmap);
        result.bitmap.assign(bytes, bytes + 8 + std::size_t{bitmap->scanline} * bitmap->height);
        std::free(bitmap);
    }
    return result;
}

Bytes file_bytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<Picture> pictures(const fs::path &folder, Decoder decode, Info info)
{
    std::vector<fs::path> paths;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file()) paths.push_back(it->path());
    std::sort(paths.begin(), paths.end());
    std::vector<Picture> found;
    for (const fs::path &path : paths) {
        Bytes bytes = file_bytes(path);
        gray_info size;
        if (info(bytes.data(), bytes.size(), &size) != GRAY_DECODED || size.total_pixels > max_pixels) continue;
        found.push_back({path.string(), decode, std::move(bytes)});
    }
    return found;
}

// A small generator of our own, so that every run makes the same pictures.
class Numbers {
public:
    std::uint32_t next()
    {
        state_ = state_ * 6364136223846793005u + 1442695040888963407u;
        return static_cast<std::uint32_t>(state_ >> 33);
    }
    std::uint32_t below(std::uint32_t bound) { return next() % bound; }

private:
    std::uint64_t state_ = 0x5eed;
};

// Values below 2^bits, in runs so that LZW and RLE have strings to find.
Bytes indexes(Numbers &numbers, std::size_t count, int bits)
{
    Bytes out;
    while (out.size() < count) {
        const auto value = static_cast<std::uint8_t>(numbers.below(1u << bits));
        for (std::uint32_t run = 1 + numbers.below(6); run > 0 && out.size() < count; --run) out.push_back(value);
    }
    return out;
}

Bytes colours(Numbers &numbers, int bits)
{
    Bytes out(std::size_t{3} << bits);
    for (std::uint8_t &byte : out) byte = static_cast<std::uint8_t>(numbers.next());
    return out;
}

std::vector<Picture> made_gifs(Numbers &numbers)
{
    std::vector<Picture> out;
    for (int n = 0; n < 48; ++n) {
        const int bits = 1 + n % 8;
        const auto width = static_cast<std::uint16_t>(1 + numbers.below(120));
        const auto height = static_cast<std::uint16_t>(1 + numbers.below(90));
        std::vector<gif::Image> images;
        for (int frame = 0; frame <= n % 3; ++frame) {
            gif::Image image;
            image.width = width;
            image.height = height;
            image.min_code_size = std::max(2, bits);
            image.indexes = indexes(numbers, std::size_t{width} * height, bits);
            image.interlaced = n % 4 == 1;
            if (image.interlaced) image.indexes = gif::interlace_rows(image.indexes, width, height);
            if (frame == 1) {
                image.local_bits = bits;
                image.local_colors = colours(numbers, bits);
            }
            images.push_back(std::move(image));
        }
        Bytes bytes = gif::file(width, height, colours(numbers, bits), bits, images);
        // Every fifth file is cut inside its data: the decoder says so.
        if (n % 5 == 4) bytes.resize(bytes.size() * 2 / 3);
        out.push_back({"made " + std::to_string(n) + ".gif", lzw_to_gray_from_memory, std::move(bytes)});
    }
    return out;
}

std::vector<std::vector<std::uint32_t>> rows_of(const Bytes &values, std::uint32_t width, std::uint32_t rows)
{
    std::vector<std::vector<std::uint32_t>> stored(rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const auto row = values.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width);
        stored[y].assign(row, row + static_cast<std::ptrdiff_t>(width));
    }
    return stored;
}

std::vector<Picture> made_bmps(Numbers &numbers)
{
    struct Form {
        int bits;
        std::uint32_t compression; // 0 stored, 1 RLE8, 2 RLE4
    };
    const Form forms[] = {{24, 0}, {8, 0}, {4, 0}, {1, 0}, {8, 1}, {4, 2}, {32, 0}, {16, 0}};
    std::vector<Picture> out;
    for (int n = 0; n < 32; ++n) {
        const Form form = forms[n % 8];
        const std::uint32_t width = 1 + numbers.below(100);
        const std::uint32_t rows = 1 + numbers.below(80);
        bmp_writer::BmpFile file;
        file.width = static_cast<std::int32_t>(width);
        // Some stored pictures top row first.
        file.height = static_cast<std::int32_t>(rows) * (form.compression == 0 && n % 3 == 0 ? -1 : 1);
        file.bits = static_cast<std::int16_t>(form.bits);
        file.compression = form.compression;
        if (form.bits <= 8) {
            file.palette = bmp_writer::gray_palette(1u << form.bits, 255u / ((1u << form.bits) - 1));
            const Bytes values = indexes(numbers, std::size_t{width} * rows, form.bits);
            if (form.compression == 1)
                file.pixel_data = bmp_writer::encode_rle8(values, width);
            else if (form.compression == 2)
                file.pixel_data = bmp_writer::encode_rle4(values, width);
            else
                file.pixel_data = bmp_writer::pack_rows(form.bits, width, rows_of(values, width, rows));
        } else {
            std::vector<std::vector<std::uint32_t>> stored(rows, std::vector<std::uint32_t>(width));
            for (auto &row : stored)
                for (std::uint32_t &value : row) value = numbers.next() & (form.bits == 16 ? 0x7fffu : 0xffffffu);
            file.pixel_data = bmp_writer::pack_rows(form.bits, width, stored);
        }
        Bytes bytes = bmp_writer::build(file);
        if (n % 7 == 6) bytes.resize(bytes.size() - bytes.size() / 4);
        out.push_back({"made " + std::to_string(n) + ".bmp", dib_to_gray_from_memory, std::move(bytes)});
    }
    return out;
}

tiff_fixture::Picture made_tiff(Numbers &numbers, int n)
{
    const std::uint32_t width = 1 + numbers.below(90);
    const std::uint32_t height = 1 + numbers.below(70);
    tiff_fixture::Picture picture;
    if (n % 3 == 0) {
        std::vector<std::uint32_t> pixels(std::size_t{width} * height);
        for (std::uint32_t &pixel : pixels) pixel = numbers.next() | 0xff000000u;
        picture = tiff_fixture::rgb_picture(width, height, pixels, n % 2 == 1);
    } else {
        picture.width = width;
        picture.height = height;
        picture.samples_per_pixel = 1;
        picture.photometric = n % 3 == 1 ? 1 : 3; // min-is-black, or palette
        if (picture.photometric == 3)
            for (int i = 0; i < 3 * 256; ++i) picture.colormap.push_back(static_cast<std::uint16_t>(numbers.next()));
        picture.samples = indexes(numbers, std::size_t{width} * height, 8);
    }
    const std::uint16_t compressions[] = {1, 5, 32773, 8}; // none, LZW, PackBits, Deflate
    picture.compression = compressions[n % 4];
    if (n % 5 == 3)
        picture.tile_size = 16;
    else
        picture.rows_per_strip = 1 + numbers.below(height);
    return picture;
}

std::vector<Picture> made_tiffs(Numbers &numbers, const fs::path &folder)
{
    std::vector<Picture> out;
    for (int n = 0; n < 32; ++n) {
        const fs::path path = folder / ("made " + std::to_string(n) + ".tif");
        if (!tiff_fixture::write(path, made_tiff(numbers, n))) continue;
        Bytes bytes = file_bytes(path);
        if (n % 6 == 5) bytes.resize(bytes.size() / 2);
        out.push_back({path.filename().string(), tagged_to_gray_from_memory, std::move(bytes)});
    }
    return out;
}

// What the single-thread runs gave: pictures without a bitmap, pictures
// with messages (both must be among them for the run to mean much).
int failed = 0;
int with_messages = 0;

// Decodes both lists at once, one thread each, and compares every result
// with the one a single thread gave.
int differences(const std::vector<Picture> &first, const std::vector<Picture> &second)
{
    std::vector<Result> alone_first, alone_second;
    for (const Picture &picture : first) alone_first.push_back(decode(picture));
    for (const Picture &picture : second) alone_second.push_back(decode(picture));
    std::vector<Result> together_first(first.size()), together_second(second.size());
    std::thread one([&] {
        for (std::size_t i = 0; i < first.size(); ++i) together_first[i] = decode(first[i]);
    });
    std::thread other([&] {
        for (std::size_t i = 0; i < second.size(); ++i) together_second[i] = decode(second[i]);
    });
    one.join();
    other.join();
    int count = 0;
    for (const auto *results : {&alone_first, &alone_second})
        for (const Result &result : *results) {
            failed += result.bitmap.empty();
            with_messages += !result.messages.empty();
        }
    const auto compare = [&](const std::vector<Picture> &list, const std::vector<Result> &alone,
                             const std::vector<Result> &together) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (alone[i] == together[i]) continue;
            std::fprintf(stderr, "%s: decoded differently beside another thread\n", list[i].name.c_str());
            ++count;
        }
    };
    compare(first, alone_first, together_first);
    compare(second, alone_second, together_second);
    return count;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: threads_test [CORPUS]\n");
        return 2;
    }
    Numbers numbers;
    const fixtures::TempFolder folder("threads-test");
    std::vector<Picture> gifs = made_gifs(numbers);
    std::vector<Picture> others = made_bmps(numbers);
    for (Picture &picture : made_tiffs(numbers, folder.path())) others.push_back(std::move(picture));
    if (others.size() < 60) {
        std::fprintf(stderr, "only %zu BMP and TIFF pictures could be made\n", others.size());
        return 1;
    }
    if (argc == 2 && fs::is_directory(fs::path(argv[1]) / "gif")) {
        const fs::path corpus = argv[1];
        for (Picture &picture : pictures(corpus / "gif", lzw_to_gray_from_memory, lzw_to_gray_info))
            gifs.push_back(std::move(picture));
        for (Picture &picture : pictures(corpus / "bmp", dib_to_gray_from_memory, dib_to_gray_info))
            others.push_back(std::move(picture));
        for (Picture &picture : pictures(corpus / "tiff", tagged_to_gray_from_memory, tagged_to_gray_info))
            others.push_back(std::move(picture));
    } else if (argc == 2) {
        std::printf("no shared corpus at %s: the pictures made here only\n", argv[1]);
    }
    std::vector<Picture> even, odd;
    for (std::size_t i = 0; i < gifs.size(); ++i) (i % 2 ? odd : even).push_back(gifs[i]);
    const int count = differences(even, odd) + differences(gifs, others);
    std::printf("%zu GIF, %zu BMP and TIFF pictures (%d decodes without a bitmap, %d with messages), two threads "
                "at once: %d differences\n",
                gifs.size(), others.size(), failed, with_messages, count);
    if (failed == 0 || with_messages == 0) {
        std::fprintf(stderr, "the pictures made no failure or no message: nothing was compared there\n");
        return 1;
    }
    return count == 0 ? 0 : 1;
}
