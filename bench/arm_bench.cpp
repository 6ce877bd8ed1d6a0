// The decoders and their peers on 1000 x 750 pictures, one decode after
// another, for counting under qemu-arm (bench/arm_bench.py runs it). Built for
// whatever the build targets; on the device's processor it is the ARM bench.
//
//   arm_bench write DIR                     writes the pictures not there yet
//   arm_bench list DIR                      every picture and contender, with
//                                           the grays that differ from ours
//                                           (-1: the contender cannot read it)
//   arm_bench run DIR PICTURE CONTENDER N   N decodes; prints "ns T", the
//                                           time they took
//
// Instructions per decode are (count at 2N - count at N) / N, which leaves
// out the program's start, the libraries' set-up and the first read of a file
// held in memory.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "bmp_tiff_files.h"
#include "bmp_tiff_peers.h"
#include "gif_files.h"
#include "gif_peers.h"

namespace {

namespace fs = std::filesystem;

constexpr int picture_width = 1000;
constexpr int picture_height = 750;

// A decoded picture as the comparison sees it.
struct Grays {
    owned::Malloced<unsigned char> keep_gif;
    bench_peers::Grays keep_other;
    const unsigned char *pixels = nullptr;
    std::size_t count = 0;
};

struct Picture {
    std::string name;
    fs::path path;
    bool gif = false;
    bench_files::File file; // BMP and TIFF
};

using GifDecode = bench_gif::Picture (*)(const std::string &);
using OtherDecode = bench_peers::Grays (*)(const bench_files::File &);

struct Contender {
    const char *name;
    GifDecode gif;    // for GIF pictures, or null
    OtherDecode bmp;  // for BMP pictures, or null
    OtherDecode tiff; // for TIFF pictures, or null
};

const Contender contenders[] = {
    {"ours", bench_gif::ours, bench_peers::ours, bench_peers::ours},
    {"memory", bench_gif::ours_from_memory, bench_peers::ours_from_memory, bench_peers::ours_from_memory},
    {"giflib-slurp", bench_gif::giflib_slurp, nullptr, nullptr},
    {"giflib-lines", bench_gif::giflib_lines, nullptr, nullptr},
    {"freeimage", nullptr, bench_peers::freeimage, nullptr},
    {"stb_image", nullptr, bench_peers::stb_image, nullptr},
    {"gdk-pixbuf", nullptr, bench_peers::gdk_pixbuf, nullptr},
    {"libtiff-rgba", nullptr, nullptr, bench_peers::bare_libtiff},
    {"libtiff-strips", nullptr, nullptr, bench_peers::libtiff_strips},
};

// The pictures in `dir`, the ones missing written first.
std::vector<Picture> pictures(const fs::path &dir)
{
    fs::create_directories(dir);
    std::vector<Picture> all;
    for (const char *name : {"photo.gif", "interlaced.gif"}) {
        const fs::path path = dir / name;
        if (!fs::exists(path)) bench_gif_files::write_picture(path, picture_width, picture_height, name[0] == 'i');
        all.push_back({name, path, true, {}});
    }
    for (const bench_files::File &file : bench_files::prepare(dir, picture_width, picture_height))
        all.push_back({file.path.filename().string(), file.path, false, file});
    return all;
}

bool applies(const Contender &contender, const Picture &picture)
{
    if (picture.gif) return contender.gif != nullptr;
    return (picture.file.is_tiff() ? contender.tiff : contender.bmp) != nullptr;
}

Grays decode(const Contender &contender, const Picture &picture)
{
    Grays grays;
    if (picture.gif) {
        bench_gif::Picture decoded = contender.gif(picture.path.string());
        grays.pixels = decoded.pixels;
        grays.count = std::size_t{decoded.width} * decoded.height;
        grays.keep_gif = std::move(decoded.block);
        return grays;
    }
    bench_peers::Grays decoded = (picture.file.is_tiff() ? contender.tiff : contender.bmp)(picture.file);
    grays.pixels = decoded.pixels;
    grays.count = decoded.count;
    grays.keep_other = std::move(decoded);
    return grays;
}

long long differing(const Grays &theirs, const Grays &ours)
{
    if (!theirs.pixels || !ours.pixels) return -1;
    if (theirs.count != ours.count) return static_cast<long long>(ours.count);
    long long count = 0;
    for (std::size_t i = 0; i < ours.count; ++i) count += theirs.pixels[i] != ours.pixels[i];
    return count;
}

int list(const fs::path &dir)
{
    for (const Picture &picture : pictures(dir)) {
        const Grays reference = decode(contenders[0], picture);
        for (const Contender &contender : contenders)
            if (applies(contender, picture))
                std::printf("%s %s %lld\n", picture.name.c_str(), contender.name,
                            differing(decode(contender, picture), reference));
    }
    return 0;
}

int run(const fs::path &dir, const std::string &name, const std::string &contender_name, long rounds)
{
    for (const Picture &picture : pictures(dir)) {
        if (picture.name != name) continue;
        for (const Contender &contender : contenders) {
            if (contender_name != contender.name || !applies(contender, picture)) continue;
            const auto start = std::chrono::steady_clock::now();
            for (long round = 0; round < rounds; ++round)
                if (!decode(contender, picture).pixels) return 1;
            const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
            std::printf("ns %.0f\n", took.count());
            return 0;
        }
    }
    std::fprintf(stderr, "arm_bench: no contender %s for %s\n", contender_name.c_str(), name.c_str());
    return 2;
}

int usage()
{
    std::fprintf(stderr, "usage: arm_bench write DIR | list DIR | run DIR PICTURE CONTENDER N\n");
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) return usage();
    // As in the other decoder benchmarks: every picture-sized block is
    // fresh from the system, for every contender alike.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    const std::string command = argv[1];
    const fs::path dir = argv[2];
    const bool known = (command == "write" || command == "list") ? argc == 3 : command == "run" && argc == 6;
    if (!known) return usage();
    // The decoders' messages (a GIF's local colour maps) are no part of it.
    if (!std::freopen("/dev/null", "w", stderr)) return 2;
    try {
        if (command == "write") {
            pictures(dir);
            return 0;
        }
        if (command == "list" && argc == 3) return list(dir);
        if (command == "run" && argc == 6) return run(dir, argv[3], argv[4], std::max(1L, std::atol(argv[5])));
    } catch (const std::exception &error) {
        std::printf("arm_bench: %s\n", error.what());
        return 1;
    }
    return usage();
}
