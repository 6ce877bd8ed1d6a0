// Two threads decoding different pictures at once through the memory entry
// points give what one thread gives decoding them one at a time: the same
// status, bitmap and messages for every picture. GIFs in both threads
// first, then GIFs in one beside BMP and TIFF pictures in the other.
//
// A plain program (no test framework), so that it also builds in a small
// ThreadSanitizer build of the decoders alone (thread_sanitizer/), where a
// data race on any decoder state ends it.
//
//   threads_test CORPUS    exit 0 all the same, 1 a difference, 77 no corpus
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

#include "graydecoders.h"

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
    const gray_options options{max_pixels, collect, &result.messages, picture.name.c_str()};
    ibitmap *bitmap = picture.decode(picture.bytes.data(), picture.bytes.size(), &options, &result.status);
    if (bitmap) {
        const auto *bytes = reinterpret_cast<const std::uint8_t *>(bitmap);
        result.bitmap.assign(bytes, bytes + 8 + std::size_t{bitmap->scanline} * bitmap->height);
        std::free(bitmap);
    }
    return result;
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
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        gray_info size;
        if (info(bytes.data(), bytes.size(), &size) != GRAY_DECODED || size.total_pixels > max_pixels) continue;
        found.push_back({path.string(), decode, std::move(bytes)});
    }
    return found;
}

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: threads_test CORPUS\n");
        return 2;
    }
    const fs::path corpus = argv[1];
    if (!fs::is_directory(corpus / "gif")) {
        std::printf("SKIPPED: shared corpus not found at %s\n", (corpus / "gif").c_str());
        return 77;
    }
    const std::vector<Picture> gifs = pictures(corpus / "gif", lzw_to_gray_from_memory, lzw_to_gray_info);
    std::vector<Picture> even, odd;
    for (std::size_t i = 0; i < gifs.size(); ++i) (i % 2 ? odd : even).push_back(gifs[i]);
    std::vector<Picture> others = pictures(corpus / "bmp", dib_to_gray_from_memory, dib_to_gray_info);
    for (Picture &picture : pictures(corpus / "tiff", tagged_to_gray_from_memory, tagged_to_gray_info))
        others.push_back(std::move(picture));
    if (gifs.size() < 100 || others.size() < 100) {
        std::fprintf(stderr, "only %zu GIF and %zu BMP or TIFF pictures found\n", gifs.size(), others.size());
        return 1;
    }
    const int count = differences(even, odd) + differences(gifs, others);
    std::printf("%zu GIF, %zu BMP and TIFF pictures, two threads at once: %d differences\n", gifs.size(),
                others.size(), count);
    return count == 0 ? 0 : 1;
}
