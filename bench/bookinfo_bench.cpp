// Times bookinfo on a book whose archive holds many entries before its
// package document, against the same book with the package document alone,
// and against the floor of what the large archive costs whoever opens it:
// one libzip open with its consistency checks, as bookinfo makes it. The
// goal is on bookinfo's own work:
//   (large run - cover lookup) <= 1.15 x (floor + one-entry run - its cover lookup)
// where the cover lookups are the host device library's GetBookCover on
// each book (these books have no cover), timed in this process: on the
// device they are the device library's work, not bookinfo's.
// Both books are written at first run from the sample book's package
// document. bookinfo runs headless on its own (its first event, then the end
// of input), with TZ unset as on the device; the floor runs in this process
// with TZ naming the system zone, so that it holds only the work libzip
// cannot avoid. The scan of every name, which bookinfo makes to find its
// package document, is printed beside it.
// Usage: bookinfo_bench [BOOKINFO [ROUNDS]]
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "quiet_run.h"
#include "device/device.h"
#include "services/services.h"

extern char **environ;

namespace {

namespace fs = std::filesystem;

constexpr int filler_entries = 20000;
constexpr double goal = 1.15;

struct ArchiveDiscard {
    void operator()(zip_t *archive) const noexcept { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

// Entries as a book's images, pages and fonts are named; the fonts end in
// "f", as a package document does.
std::string filler_name(int index)
{
    char name[64];
    const char *kind = index % 100 == 0 ? "fonts/face%05d.ttf"
                       : index % 2      ? "images/picture%05d.png"
                                        : "text/page%05d.xhtml";
    std::snprintf(name, sizeof name, kind, index);
    return std::string("OEBPS/") + name;
}

bool write_book(const fs::path &path, const std::string &package, int fillers)
{
    const fs::path partial = path.string() + ".partial";
    fs::remove(partial);
    int error = 0;
    zip_t *archive = zip_open(partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    Archive owner(archive);
    static const char filler[] = "<p>filler</p>\n";
    for (int index = 0; index < fillers; ++index) {
        zip_source_t *source = zip_source_buffer(archive, filler, sizeof filler - 1, 0);
        if (!source || zip_file_add(archive, filler_name(index).c_str(), source, 0) < 0) {
            zip_source_free(source);
            return false;
        }
    }
    zip_source_t *source = zip_source_buffer(archive, package.data(), package.size(), 0);
    if (!source || zip_file_add(archive, "OEBPS/content.opf", source, 0) < 0) {
        zip_source_free(source);
        return false;
    }
    if (zip_close(owner.release()) != 0) return false;
    std::error_code failed;
    fs::rename(partial, path, failed);
    return !failed;
}

using Milliseconds = std::chrono::duration<double, std::milli>;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The environment of this process without TZ, and with an empty device
// configuration.
std::vector<std::string> child_environment(const fs::path &config)
{
    std::vector<std::string> variables;
    for (char **variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "TZ=", 3) != 0 && std::strncmp(*variable, "INKVIEW_", 8) != 0)
            variables.emplace_back(*variable);
    variables.push_back("INKVIEW_CONFIG=" + config.string());
    return variables;
}

// One headless run of bookinfo on the book; negative when it did not exit 0.
double run_bookinfo(const std::string &program, const fs::path &book, const std::vector<std::string> &environment)
{
    const std::vector<std::string> argv = {program, book.string()};
    const auto start = std::chrono::steady_clock::now();
    if (!bench::run_quietly(argv, environment)) return -1;
    return Milliseconds(std::chrono::steady_clock::now() - start).count();
}

// One libzip open with its consistency checks, as bookinfo opens the book.
double checked_open(const fs::path &book)
{
    const auto start = std::chrono::steady_clock::now();
    int error = 0;
    Archive archive(zip_open(book.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error));
    if (!archive) return -1;
    archive.reset();
    return Milliseconds(std::chrono::steady_clock::now() - start).count();
}

// A scan of every name of an open archive, as bookinfo looks for its
// package document; negative when there is none.
double name_scan(const fs::path &book)
{
    int error = 0;
    Archive archive(zip_open(book.c_str(), ZIP_CHECKCONS | ZIP_RDONLY, &error));
    if (!archive) return -1;
    const auto start = std::chrono::steady_clock::now();
    std::size_t characters = 0;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index)
        if (const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0))
            characters += std::strlen(name);
    const double took = Milliseconds(std::chrono::steady_clock::now() - start).count();
    return characters > 0 ? took : -1;
}

// The host device library's cover lookup, which finds no cover in these
// books: a cost of the run that is the device library's, not bookinfo's.
double cover_lookup(const fs::path &book)
{
    const auto start = std::chrono::steady_clock::now();
    if (auto cover = inkview::services::book_cover(inkview::device().services(), book.c_str(), 120, 160))
        std::free(*cover);
    return Milliseconds(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string program = argc > 1 ? argv[1] : BOOKINFO_PATH;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;
    const fs::path folder = BOOKINFO_BENCH_DIR;
    fs::create_directories(folder);
    const fs::path large = folder / "many-entries.epub", single = folder / "one-entry.epub";
    const fs::path config = folder / "config";
    std::ofstream(config) << "# empty: default settings\n";
    std::ifstream package_file(SAMPLE_PACKAGE_DOCUMENT, std::ios::binary);
    const std::string package((std::istreambuf_iterator<char>(package_file)), std::istreambuf_iterator<char>());
    if (package.empty()) {
        std::fprintf(stderr, "cannot read %s\n", SAMPLE_PACKAGE_DOCUMENT);
        return 2;
    }
    if ((!fs::exists(large) && !write_book(large, package, filler_entries)) ||
        (!fs::exists(single) && !write_book(single, package, 0))) {
        std::fprintf(stderr, "cannot write the books into %s\n", folder.c_str());
        return 2;
    }

    const std::vector<std::string> environment = child_environment(config);
    setenv("TZ", ":/etc/localtime", 1);
    std::vector<double> large_runs, single_runs, floors, scans, large_covers, single_covers;
    for (int round = 0; round < rounds; ++round) {
        large_runs.push_back(run_bookinfo(program, large, environment));
        single_runs.push_back(run_bookinfo(program, single, environment));
        floors.push_back(checked_open(large));
        scans.push_back(name_scan(large));
        large_covers.push_back(cover_lookup(large));
        single_covers.push_back(cover_lookup(single));
    }
    const auto failed = [](const std::vector<double> &times) {
        return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
    };
    if (failed(large_runs) || failed(single_runs) || failed(floors) || failed(scans)) {
        std::fprintf(stderr, "a run failed: bookinfo %s, or the archive could not be opened\n", program.c_str());
        return 1;
    }
    const double big = median(large_runs), small = median(single_runs), floor = median(floors);
    const double scan = median(scans), big_cover = median(large_covers), small_cover = median(single_covers);
    const double ratio = (big - big_cover) / (floor + small - small_cover);
    std::printf("bookinfo %s, medians of %d rounds\n", program.c_str(), rounds);
    std::printf("  %-52s %8.2f ms\n", "book with 20000 entries before its package", big);
    std::printf("  %-52s %8.2f ms\n", "the same book with its package alone", small);
    std::printf("  %-52s %8.2f ms\n", "the cover lookup on the large book (host library)", big_cover);
    std::printf("  %-52s %8.2f ms\n", "the cover lookup on the one-entry book", small_cover);
    std::printf("  %-52s %8.2f ms\n", "floor: one checked libzip open of the large book", floor);
    std::printf("  %-52s %8.2f ms\n", "a scan of its names (part of bookinfo's work)", scan);
    std::printf("large / (floor + one-entry), cover lookups taken out: %.2f (goal: at most %.2f)  %s\n", ratio, goal,
                ratio <= goal ? "goal met" : "GOAL MISSED");
    std::printf("large / (floor + one-entry) with the cover lookups: %.2f\n", big / (floor + small));
    return 0;
}
