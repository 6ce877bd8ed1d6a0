// Times our BMP and TIFF decoders against their peers on the same 4000 x 3000
// pictures in one run, then prints each contender's time as a ratio of ours,
// and our memory entry points' time as a ratio of the path functions'.
// Before timing, every contender's grays are compared with ours, so that no
// ratio compares unequal work. Timings never decide pass or fail.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bmp_tiff_files.h"
#include "bmp_tiff_peers.h"

namespace {

using bench_files::File;
using Decoder = bench_peers::Grays (*)(const File &);

struct Contender {
    const char *name;
    Decoder decode;
    bool for_bmp;
    bool for_tiff;
};

const Contender contenders[] = {
    {"ours", bench_peers::ours, true, true},
    {"memory", bench_peers::ours_from_memory, true, true},
    {"freeimage", bench_peers::freeimage, true, false},
    {"stb_image", bench_peers::stb_image, true, false},
    {"gdk-pixbuf", bench_peers::gdk_pixbuf, true, false},
    {"libtiff", bench_peers::bare_libtiff, false, true},
    {"libtiff strips", bench_peers::libtiff_strips, false, true},
    {"floor", bench_peers::floor, true, true},
};

std::string key(const File &file, const Contender &contender) { return file.name + "/" + contender.name; }

// Mismatching pixels against ours; -1 when the contender cannot read the file.
long long mismatches(const bench_peers::Grays &theirs, const bench_peers::Grays &reference)
{
    if (!theirs) return -1;
    if (theirs.count != reference.count) return static_cast<long long>(reference.count);
    long long different = 0;
    for (std::size_t index = 0; index < reference.count; ++index)
        different += theirs.pixels[index] != reference.pixels[index];
    return different;
}

// Which contenders can read which file, after checking them against ours.
std::vector<std::pair<const File *, const Contender *>> check_agreement(const std::vector<File> &files)
{
    std::vector<std::pair<const File *, const Contender *>> runnable;
    std::printf("%-14s %-11s %s\n", "file", "contender", "grays differing from ours");
    for (const File &file : files) {
        const bench_peers::Grays reference = bench_peers::ours(file);
        for (const Contender &contender : contenders) {
            if (!(file.is_tiff() ? contender.for_tiff : contender.for_bmp)) continue;
            const long long different = mismatches(contender.decode(file), reference);
            if (different < 0) {
                std::printf("%-14s %-11s cannot read the file\n", file.name.c_str(), contender.name);
                continue;
            }
            if (!reference)
                std::printf("%-14s %-11s (ours gives nothing)\n", file.name.c_str(), contender.name);
            else if (contender.decode != bench_peers::ours)
                std::printf("%-14s %-11s %lld%s\n", file.name.c_str(), contender.name, different,
                            file.is_rle() && contender.decode == bench_peers::floor ? " (floor keeps stored row order)"
                                                                                    : "");
            runnable.emplace_back(&file, &contender);
        }
    }
    std::printf("\n");
    return runnable;
}

// Keeps each benchmark's time per iteration for the ratio table.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // With repetitions, the median of them (it comes after the single runs).
        for (const Run &run : runs)
            if (!run.error_occurred && (run.run_type == Run::RT_Iteration || run.aggregate_name == "median"))
                milliseconds[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;
};

double time_of(const std::map<std::string, double> &times, const File &file, const char *contender)
{
    const auto found = times.find(file.name + "/" + contender);
    return found == times.end() ? 0.0 : found->second;
}

// The aims: uncompressed BMP faster than every peer and within 1.3 times the
// floor; RLE at least 5 times as fast as gdk-pixbuf, RLE4 (whose flat areas
// make long runs) also within 1.3 times the floor; TIFF within 5% of the
// bare libtiff read. The memory entry point, whichever the format, within
// 3% of the path function (said beside its ratio).
const char *verdict(const std::map<std::string, double> &times, const File &file, double ours)
{
    if (file.is_tiff()) return time_of(times, file, "libtiff") * 1.05 >= ours ? "aim met" : "AIM MISSED";
    if (file.is_rle()) {
        if (time_of(times, file, "gdk-pixbuf") < 5 * ours) return "AIM MISSED";
        const double floor = time_of(times, file, "floor");
        return file.format == bench_files::Format::rle4 && floor > 0 && ours > 1.3 * floor ? "AIM MISSED" : "aim met";
    }
    for (const char *peer : {"freeimage", "stb_image", "gdk-pixbuf"}) {
        const double theirs = time_of(times, file, peer);
        if (theirs > 0 && theirs <= ours) return "AIM MISSED";
    }
    const double floor = time_of(times, file, "floor");
    return floor > 0 && ours > 1.3 * floor ? "AIM MISSED" : "aim met";
}

void print_ratios(const std::vector<File> &files, const std::map<std::string, double> &times)
{
    std::printf("\nTime of each contender divided by ours (above 1: ours is faster); ours/floor last.\n");
    for (const File &file : files) {
        const double ours = time_of(times, file, "ours");
        if (ours <= 0) continue;
        std::printf("%-14s ours %7.1f ms", file.name.c_str(), ours);
        for (const Contender &contender : contenders) {
            const double theirs = time_of(times, file, contender.name);
            if (theirs <= 0 || contender.decode == bench_peers::ours) continue;
            if (contender.decode == bench_peers::ours_from_memory) {
                std::printf("  memory/ours %.3f%s", theirs / ours, theirs > 1.03 * ours ? " (MEMORY AIM MISSED)" : "");
                continue;
            }
            if (contender.decode == bench_peers::floor)
                std::printf("  ours/floor %.2f", ours / theirs);
            else
                std::printf("  %s %.2f", contender.name, theirs / ours);
        }
        std::printf("  %s\n", verdict(times, file, ours));
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const char *folder = std::getenv("BMP_TIFF_BENCH_DIR");
    const std::vector<File> files = bench_files::prepare(folder && *folder ? folder : BMP_TIFF_BENCH_DIR);
    const auto runnable = check_agreement(files);
    for (const auto &[file, contender] : runnable) {
        benchmark::RegisterBenchmark(key(*file, *contender).c_str(),
                                     [file = file, decode = contender->decode](benchmark::State &state) {
                                         for (auto _ : state) {
                                             const bench_peers::Grays grays = decode(*file);
                                             benchmark::DoNotOptimize(grays.pixels);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(1.0)
            ->UseRealTime();
    }
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    print_ratios(files, reporter.milliseconds);
    benchmark::Shutdown();
    return 0;
}
