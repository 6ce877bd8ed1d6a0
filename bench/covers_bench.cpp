// The hostile books of the cover reader, each opened by book_cover in a
// child process: wall time and peak resident memory, and the same for a
// child that only returns (the floor: what fork and the program already
// hold). Then the cost of the helper process per cover: ordinary pictures
// decoded in it, as every cover is, against the same decode in this
// process (the floor). Timings only; nothing here passes or fails.
//
//   covers_bench [ROUNDS]      measure, the median of ROUNDS runs (default 3;
//                              the per-cover table takes 10 times as many)
//   covers_bench --write DIR   only write the books into DIR
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bmp_writer.h"
#include "epub_builder.h"
#include "gif_writer.h"
#include "hostile_covers.h"
#include "services/deadline.h"
#include "services/pictures/images.h"
#include "device/device.h"
#include "services/services.h"

namespace {

struct Book {
    const char *name;
    const char *what;
    std::function<void(const std::filesystem::path &)> write;
};

std::string text_of(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

void write_cover_book(const std::filesystem::path &path, const std::string &href, const std::string &bytes)
{
    const std::string opf = fixtures::package_document("", R"(<item id="art" href=")" + href +
                                                               R"(" media-type="image/x" properties="cover-image"/>)");
    fixtures::write_epub(path, opf, "OEBPS/content.opf", {{"OEBPS/" + href, bytes}});
}

std::vector<Book> books()
{
    return {
        {"entity-href", "1b: 100 KB entity x 1,600 in a manifest href",
         [](const auto &path) { fixtures::write_epub(path, hostile::entity_href_package()); }},
        {"many-covers", "4: 200,000 manifest items named like covers",
         [](const auto &path) { fixtures::write_epub(path, hostile::cover_named_package()); }},
        {"crowded-tag", "3: 32,000 attributes on one start tag",
         [](const auto &path) { fixtures::write_epub(path, hostile::crowded_tag_package()); }},
        {"gif-frame", "5: GIF frame of 65535 x 65535 on a 1 x 1 screen",
         [](const auto &path) { write_cover_book(path, "c.gif", text_of(hostile::gif_huge_frames(1))); }},
        {"gif-ten-frames", "5: ten such frames",
         [](const auto &path) { write_cover_book(path, "c.gif", text_of(hostile::gif_huge_frames(10))); }},
        {"gif-after-end", "5: frame met after an early end code",
         [](const auto &path) { write_cover_book(path, "c.gif", text_of(hostile::gif_frame_after_early_end())); }},
        {"tiff-fax", "6: TIFF of 32768 x 32767 (group 4, 4 KB)",
         [](const auto &path) { write_cover_book(path, "c.tif", text_of(hostile::tiff_huge_fax())); }},
        {"svg-png", "SVG embedding a PNG of 20000 x 20000",
         [](const auto &path) { write_cover_book(path, "c.svg", hostile::svg_embedding_huge_png()); }},
        {"svg-blur", "SVG of 20,000 blurred layers",
         [](const auto &path) { write_cover_book(path, "c.svg", hostile::svg_blurred_layers()); }},
    };
}

struct Measure {
    double seconds;
    long peak_kib;
    bool ended_well; // the child returned from its work and exited with 0
};

Measure in_child(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    const bool reaped = pid > 0 && wait4(pid, &status, 0, &usage) == pid;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return {elapsed.count(), usage.ru_maxrss, reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

Measure median(int rounds, const std::function<void()> &work)
{
    std::vector<Measure> runs;
    for (int i = 0; i < rounds; ++i) runs.push_back(in_child(work));
    std::sort(runs.begin(), runs.end(), [](const Measure &a, const Measure &b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

// ---- The helper's cost per cover --------------------------------------------

struct Picture {
    const char *name;
    std::string bytes;
};

// A 600 x 800 gradient, as a GIF of 256 grays and as a 24-bit BMP, and an
// SVG cover of a few shapes and no text.
std::vector<Picture> ordinary_pictures()
{
    constexpr int width = 600, height = 800;
    std::vector<std::uint8_t> indexes(std::size_t{width} * height), grays;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indexes[std::size_t(y) * width + std::size_t(x)] = static_cast<std::uint8_t>((x + y) % 256);
    for (int i = 0; i < 256; ++i) grays.insert(grays.end(), 3, static_cast<std::uint8_t>(i));
    gif::Image image;
    image.width = width;
    image.height = height;
    image.indexes = indexes;
    const auto gif_bytes = gif::file(width, height, grays, 8, {image});
    bmp_writer::BmpFile bmp;
    bmp.width = width;
    bmp.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) bmp.pixel_data.push_back(static_cast<std::uint8_t>((x * (c + 1) + y) % 256));
    const auto bmp_bytes = bmp_writer::build(bmp);
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 600 800">)~"
                            R"~(<rect width="600" height="800" fill="#ddd"/><circle cx="300" cy="300" r="200"/>)~"
                            R"~(<rect x="100" y="600" width="400" height="80" fill="#444"/></svg>)~";
    return {{"GIF 600 x 800", text_of(gif_bytes)}, {"BMP 600 x 800", text_of(bmp_bytes)}, {"SVG, shapes", svg}};
}

double median_ms(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void per_cover_cost(int rounds)
{
    namespace services = inkview::services;
    std::printf("\n%-16s %12s %12s %12s\n", "picture", "helper ms", "in-process", "cost ms");
    for (const Picture &picture : ordinary_pictures()) {
        const std::span bytes(reinterpret_cast<const std::uint8_t *>(picture.bytes.data()), picture.bytes.size());
        const bool svg = picture_format::sniff(bytes.data(), bytes.size()) == picture_format::Format::svg;
        bool decoded = true;
        const double helper = median_ms(rounds, [&] {
            decoded = decoded && services::decode_cover_picture(bytes, {120, 160},
                                                                services::Deadline(services::cover_lookup_time), {});
        });
        // SVG was never rendered in this process: no floor.
        const double own =
            svg ? 0 : median_ms(rounds, [&] { decoded = decoded && services::decode_picture(bytes, 120, 160); });
        std::printf("%-16s %12.2f %12s %12s%s\n", picture.name, helper,
                    svg ? "-" : std::to_string(own).substr(0, 6).c_str(),
                    svg ? "-" : std::to_string(helper - own).substr(0, 5).c_str(), decoded ? "" : "  (NOT DECODED)");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--write") {
        std::filesystem::create_directories(argv[2]);
        for (const Book &book : books())
            book.write(std::filesystem::path(argv[2]) / (std::string(book.name) + ".epub"));
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path folder = fixtures::temp_dir() / "covers-bench";
    // Written in a child, so that the generators' memory does not swell
    // this process and with it every child's peak.
    if (!in_child([&] {
             for (const Book &book : books()) book.write(folder / (std::string(book.name) + ".epub"));
         }).ended_well) {
        std::fprintf(stderr, "covers_bench: cannot write the books into %s\n", folder.c_str());
        return 2;
    }
    const Measure floor = median(rounds, [] {});
    std::printf("%-16s %9s %10s   %s\n", "book", "seconds", "peak MiB", "what");
    std::printf("%-16s %9.3f %10.1f   %s\n", "floor", floor.seconds, static_cast<double>(floor.peak_kib) / 1024.0,
                "a child that only returns");
    for (const Book &book : books()) {
        const auto path = folder / (std::string(book.name) + ".epub");
        const Measure measure = median(rounds, [&] {
            if (auto cover = inkview::services::book_cover(inkview::device().services(), path.c_str(), 120, 160))
                std::free(*cover);
        });
        // A child that crashed or was killed is no timing of a book's refusal.
        std::printf("%-16s %9.3f %10.1f   %s%s\n", book.name, measure.seconds,
                    static_cast<double>(measure.peak_kib) / 1024.0, book.what,
                    measure.ended_well ? "" : " (THE CHILD DID NOT END WELL)");
    }
    per_cover_cost(10 * rounds + 1);
    return 0;
}
