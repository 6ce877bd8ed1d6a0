// Times the GIF decoder against giflib on the files of gif_make_files, in one
// run: lzw_to_gray, its memory entry point lzw_to_gray_from_memory (on the
// file's bytes read into memory once, untimed, as a cover read out of an
// archive is held; aim: within 3% of lzw_to_gray), giflib's DGifSlurp and
// giflib's DGifGetLine path, the
// giflib results turned to gray with the same gamma table and weights, and
// the floor: the file read whole into memory plus one gray conversion pass
// for each image it holds (from index rasters decoded before timing), the
// least any decoder of the file does. Every output is checked byte for byte
// against ours before timings count; only the decoding is timed.
// Usage: gif_bench DIRECTORY [ROUNDS]
#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gif_peers.h"
#include "graydecoders.h"
#include "helpers/owners.h"

namespace {

using namespace bench_gif;

// ---- The floor ------------------------------------------------------------------

// Each image of a file as the floor converts it: indexes in bitmap row order
// and the gray of every colour, found once before timing.
struct IndexedImage {
    std::vector<GifByteType> indexes;
    int width = 0, height = 0;
    Levels levels{};
};

std::map<std::string, std::vector<IndexedImage>> &floor_images()
{
    static std::map<std::string, std::vector<IndexedImage>> images;
    return images;
}

bool prepare_floor(const std::string &path)
{
    int error = 0;
    GifPtr gif(DGifOpenFileName(path.c_str(), &error));
    if (!gif || DGifSlurp(gif.get()) != GIF_OK) return false;
    std::vector<IndexedImage> images;
    for (int k = 0; k < gif->ImageCount; ++k) {
        const SavedImage &image = gif->SavedImages[k];
        IndexedImage indexed;
        indexed.width = image.ImageDesc.Width, indexed.height = image.ImageDesc.Height;
        indexed.indexes.assign(image.RasterBits, image.RasterBits + static_cast<std::size_t>(indexed.width) *
                                                                        static_cast<std::size_t>(indexed.height));
        indexed.levels = gray_levels(image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap);
        images.push_back(std::move(indexed));
    }
    floor_images()[path] = std::move(images);
    return true;
}

// The file's bytes in a buffer kept from call to call: the floor pays for
// moving the data, not for the kernel's first touch of a fresh block.
bool read_whole(const std::string &path)
{
    static owned::Malloced<unsigned char> buffer;
    static std::size_t capacity = 0;
    const owned::Fd fd{owned::Descriptor(::open(path.c_str(), O_RDONLY))};
    if (!fd) return false;
    struct stat status {};
    if (::fstat(fd.get().get(), &status) != 0) return false;
    const auto size = static_cast<std::size_t>(status.st_size);
    if (size > capacity) {
        buffer.reset(static_cast<unsigned char *>(std::malloc(size)));
        capacity = buffer ? size : 0;
        if (!buffer) return false;
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd.get().get(), buffer.get() + done, size - done);
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

Picture floor(const std::string &path)
{
    const auto found = floor_images().find(path);
    if (found == floor_images().end() || !read_whole(path)) return {};
    Picture last;
    for (const IndexedImage &image : found->second)
        last = to_gray(image.indexes.data(), image.width, image.height, image.levels);
    return last;
}

// ---- What bounds a miss --------------------------------------------------------

// The LZW codes of every image of a well-formed file, and the pixels they
// make: counted once, untimed, by walking the code stream with the
// format's width rule, so that a miss can be told per code.
struct CodeCount {
    std::uint64_t codes = 0, pixels = 0;
};

std::uint64_t count_codes(const std::vector<unsigned char> &data, int minimum)
{
    const std::uint32_t clear = 1u << minimum;
    std::uint32_t width = static_cast<std::uint32_t>(minimum) + 1, avail = clear + 2;
    bool first = true;
    std::uint64_t codes = 0;
    const std::uint64_t bits = 8 * static_cast<std::uint64_t>(data.size());
    for (std::uint64_t bit = 0; bit + width <= bits;) {
        std::uint32_t code = 0;
        for (std::uint32_t i = 0; i < width; ++i, ++bit)
            code |= static_cast<std::uint32_t>((data[bit >> 3] >> (bit & 7)) & 1) << i;
        ++codes;
        if (code == clear) {
            width = static_cast<std::uint32_t>(minimum) + 1, avail = clear + 2, first = true;
            continue;
        }
        if (code == clear + 1) break;
        if (!first && avail < 4096 && ++avail == (1u << width) && width < 12) ++width;
        first = false;
    }
    return codes;
}

CodeCount count_file_codes(const std::string &path)
{
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::vector<unsigned char> bytes;
    unsigned char chunk[1 << 16];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    CodeCount count;
    std::size_t at = 13;
    const auto table = [&](unsigned char packed) { return (packed & 0x80) ? 3 * (std::size_t{2} << (packed & 7)) : 0; };
    const auto sub_blocks = [&](std::vector<unsigned char> *out) {
        while (at < bytes.size() && bytes[at] != 0) {
            const std::size_t size = bytes[at];
            if (out && at + 1 + size <= bytes.size()) out->insert(out->end(), &bytes[at + 1], &bytes[at + 1 + size]);
            at += 1 + size;
        }
        ++at;
    };
    if (bytes.size() < 13) return {};
    at += table(bytes[10]);
    while (at < bytes.size() && bytes[at] != 0x3B) {
        if (bytes[at] == 0x21) {
            at += 2;
            sub_blocks(nullptr);
        } else if (bytes[at] == 0x2C && at + 11 <= bytes.size()) {
            const std::uint64_t width = std::uint64_t{bytes[at + 5]} | std::uint64_t{bytes[at + 6]} << 8;
            const std::uint64_t height = std::uint64_t{bytes[at + 7]} | std::uint64_t{bytes[at + 8]} << 8;
            count.pixels += width * height;
            at += 10 + table(bytes[at + 9]);
            const int minimum = at < bytes.size() ? bytes[at++] : 0;
            std::vector<unsigned char> data;
            sub_blocks(&data);
            count.codes += count_codes(data, minimum);
        } else {
            break;
        }
    }
    return count;
}

// ---- Timing ---------------------------------------------------------------------

struct Contender {
    const char *name;
    std::function<Picture(const std::string &)> decode;
    std::vector<double> times;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr double floor_goal = 2.0;   // ours within this many times the floor
constexpr double memory_goal = 1.03; // the memory entry point within this many times ours

struct Outcome {
    bool same;
    double ours, floor, memory; // medians, ms
    CodeCount codes;
};

Outcome bench_file(const std::string &path, int rounds)
{
    if (!prepare_floor(path)) {
        std::printf("%s: giflib cannot read the file for the floor\n", path.c_str());
        return {false, 0, 0, 0, {}};
    }
    std::vector<Contender> contenders = {{"lzw_to_gray", ours, {}},
                                         {"lzw_to_gray_from_memory", ours_from_memory, {}},
                                         {"giflib DGifSlurp", giflib_slurp, {}},
                                         {"giflib DGifGetLine", giflib_lines, {}},
                                         {"floor", floor, {}}};
    const Picture reference = ours(path);
    if (!reference) {
        std::printf("%s: lzw_to_gray gave no bitmap\n", path.c_str());
        return {false, 0, 0, 0, {}};
    }
    bool same = true;
    for (auto &c : contenders) {
        const Picture theirs = c.decode(path);
        if (!theirs || !(theirs == reference)) {
            std::printf("%s: %s differs from lzw_to_gray\n", path.c_str(), c.name);
            same = false;
        }
    }
    for (int round = 0; round < rounds; ++round)
        for (auto &c : contenders) {
            const auto start = std::chrono::steady_clock::now();
            const Picture result = c.decode(path);
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            c.times.push_back(took.count());
        }
    const double our_time = median(contenders[0].times);
    std::printf("%s (%u x %u)%s\n", path.c_str(), reference.width, reference.height, same ? ", outputs identical" : "");
    for (auto &c : contenders)
        std::printf("  %-24s median %8.2f ms  min %8.2f ms  ratio to lzw_to_gray %5.3fx\n", c.name, median(c.times),
                    *std::min_element(c.times.begin(), c.times.end()), median(c.times) / our_time);
    return {same, our_time, median(contenders.back().times), median(contenders[1].times), count_file_codes(path)};
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: gif_bench DIRECTORY [ROUNDS]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // Every picture-sized block comes from the system fresh and goes back
    // when freed, for every contender and the floor alike, as in a program
    // that decodes a picture now and then. Left to itself, glibc's heap
    // hands a block back warm or cold depending on what the contender before
    // it freed, which moved the floor of one file by half.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The decoder names every local colour map on stderr; that is no timing.
    if (!std::freopen("/dev/null", "w", stderr)) return 2;
    bool same = true;
    std::vector<std::pair<std::string, Outcome>> outcomes;
    for (const char *name : {"photo.gif", "interlaced.gif", "frames.gif"}) {
        const Outcome outcome = bench_file(dir + "/" + name, rounds);
        same = outcome.same && same;
        outcomes.emplace_back(name, outcome);
    }
    // A miss is told per LZW code, the unit of the decoder's inner loop:
    // what a code costs in our whole decode, and what the goal leaves for
    // it once the floor's own work is paid.
    std::printf("\nours/floor (goal: at most %.1f)\n", floor_goal);
    for (const auto &[name, outcome] : outcomes) {
        const double ratio = outcome.floor > 0 ? outcome.ours / outcome.floor : 0;
        const bool met = ratio > 0 && ratio <= floor_goal;
        std::printf("  %-16s %5.2f  %s", name.c_str(), ratio, met ? "goal met" : "GOAL MISSED");
        if (!met && outcome.codes.codes > 0) {
            const double codes = static_cast<double>(outcome.codes.codes);
            std::printf(" by %.0f %%: %.1f M codes, %.2f pixels a code; ours %.2f ns a code over the floor's work,"
                        " the goal leaves %.2f",
                        100 * (ratio / floor_goal - 1), codes / 1e6, static_cast<double>(outcome.codes.pixels) / codes,
                        (outcome.ours - outcome.floor) * 1e6 / codes, (floor_goal - 1) * outcome.floor * 1e6 / codes);
        }
        std::printf("\n");
    }
    std::printf("\nfrom_memory/lzw_to_gray (goal: at most %.2f)\n", memory_goal);
    for (const auto &[name, outcome] : outcomes) {
        const double ratio = outcome.ours > 0 ? outcome.memory / outcome.ours : 0;
        std::printf("  %-16s %5.3f  %s\n", name.c_str(), ratio,
                    ratio > 0 && ratio <= memory_goal ? "goal met" : "GOAL MISSED");
    }
    return same ? 0 : 1;
}
