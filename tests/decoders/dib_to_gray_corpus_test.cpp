// dib_to_gray over the shared BMP corpus: every file decodes or is refused
// without a fault, and where the corpus gives a reference picture our grays
// equal the gray formula of the reference's colours, apart from the files
// listed below, where our defined choices differ from the reference's.
#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "corpus.h"
#include "graydecoders.h"
#include "owned_bitmap.h"
#include "png_reader.h"

namespace fs = std::filesystem;

namespace {

// How a decoded file is held against its reference.
enum class Compare {
    exact,             // every pixel equal
    within_one,        // every pixel within 1: the reference widens channels of
                       // other than 8 bits by exact scaling, we repeat high bits
    opaque_within_one, // the same, on the reference's opaque pixels only: the
                       // reference applies an alpha channel, we ignore alpha
    none,              // not compared: our defined choice differs
};

// One row of the table below: how strictly to compare the file, and the reason a maintainer needs
// before changing that.
struct Difference {
    Compare compare;
    // A borrowed pointer. The table stores only string literals, directly or through the static
    // pointers, so they last as long as the program.
    const char *why;
};

// Files whose reference is not what our decoder defines, with why. Paths
// are relative to the corpus's bmp folder.
const std::map<std::string, Difference> &differing_files()
{
    // For a 5-bit value of 3, exact scaling gives 3 * 255 / 31, rounded to 25, while repeating
    // bits gives (3 << 3) | (3 >> 2) = 24. The gray weights add up to 1024, so channels that are
    // each off by at most 1 move the gray by at most 1, which is why within_one suffices.
    static const char *const widened =
        "channels of 5, 6 or 10 bits: exact scaling in the reference, repeated high bits here";
    // Where alpha is below 255 the reference colour is already changed by it, so only opaque
    // pixels can be held against our gray.
    static const char *const alpha = "the reference applies alpha; we ignore it, and widen channels by repeating bits";
    // White against black is no rounding difference, so no tolerance would help and these files
    // are not compared.
    static const char *const unreached =
        "pixels that the RLE data skips or leaves out are white here, transparent or black in the reference";
    // Entry n is read from byte 3n of the table but stored at byte 4n, so the colours after the
    // first entry come out shifted.
    static const char *const os2_entries =
        "16- and 64-byte headers take 3-byte colour entries; these files store 4-byte entries";
    // Keys must be spelled exactly as corpus_name returns them, with forward slashes. List a file
    // once: a map keeps one entry for a key and drops a repeated one without an error.
    static const std::map<std::string, Difference> files{
        {"bmpsuite-2.8/g/rgb16-565.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/g/rgb16.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/g/rgb16-565pal.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/g/rgb16bfdef.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/q/rgb16-3103.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/q/rgb32-111110.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/q/rgb24prof2.bmp",
         {Compare::none, "red and green are swapped back only by its colour profile, which is not applied"}},
        {"bmpsuite-2.8/q/rgb16faketrns.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/q/rgba16-1924.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba16-4444.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba16-5551.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba32-1010102.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba32-1.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba32-2.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba32abf.bmp", {Compare::opaque_within_one, alpha}},
        {"bmpsuite-2.8/q/rgba32h56.bmp", {Compare::opaque_within_one, alpha}},
        {"image-rs/images/images/V4_R5_G6_B5.bmp", {Compare::within_one, widened}},
        {"image-rs/images/images/V5_A1_R5_G5_B5.bmp", {Compare::within_one, widened}},
        {"image-rs/images/images/rgb16-565.bmp", {Compare::within_one, widened}},
        {"image-rs/images/images/rgb16.bmp", {Compare::within_one, widened}},
        {"image-rs/images/images/rgba32-61754.bmp", {Compare::within_one, widened}},
        {"bmpsuite-2.8/q/pal2.bmp", {Compare::none, "2 bits a pixel: refused"}},
        {"bmpsuite-2.8/q/pal2color.bmp", {Compare::none, "2 bits a pixel: refused"}},
        {"image-rs/images/images/pal2.bmp", {Compare::none, "2 bits a pixel: refused"}},
        {"image-rs/images/images/pal2color.bmp", {Compare::none, "2 bits a pixel: refused"}},
        {"bmpsuite-2.8/q/pal4rlecut.bmp", {Compare::none, unreached}},
        {"bmpsuite-2.8/q/pal8rlecut.bmp", {Compare::none, unreached}},
        {"bmpsuite-2.8/q/pal4rletrns.bmp", {Compare::none, unreached}},
        {"bmpsuite-2.8/q/pal8rletrns.bmp", {Compare::none, unreached}},
        {"image-rs/images/images/pal4rlecut.bmp", {Compare::none, unreached}},
        {"image-rs/images/images/pal4rletrns.bmp", {Compare::none, unreached}},
        {"image-rs/images/images/pal8badindex.bmp",
         {Compare::none, "indices beyond the colour table are white here, black in the reference"}},
        {"image-rs/images/images/rgb24rle24.bmp", {Compare::none, "24-bit run-length data (OS/2) is not decoded"}},
        {"bmpsuite-2.8/q/rgb24rle24.bmp", {Compare::none, "24-bit run-length data (OS/2) is not decoded"}},
        {"bmpsuite-2.8/q/pal1huffmsb.bmp", {Compare::none, "Huffman 1D data (OS/2) is not decoded"}},
        {"bmpsuite-2.8/q/rgb24png.bmp", {Compare::none, "embedded PNG: bit count 0, refused"}},
        {"bmpsuite-2.8/q/rgba64.bmp", {Compare::none, "64 bits a pixel: refused"}},
        {"bmpsuite-2.8/x/ba-bm.bmp", {Compare::none, "an OS/2 bitmap array (\"BA\"), not a BMP file: refused"}},
        {"bmpsuite-2.8/g/pal8nonsquare.bmp", {Compare::none, "the reference is stretched to square pixels"}},
        {"bmpsuite-2.8/q/pal8os2v2.bmp", {Compare::none, os2_entries}},
        {"bmpsuite-2.8/q/pal8os2v2-16.bmp", {Compare::none, os2_entries}},
        {"bmpsuite-2.8/q/pal8os2v2-sz.bmp", {Compare::none, os2_entries}},
    };
    return files;
}

// ---- Reference pictures -----------------------------------------------------

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    // Four bytes a pixel without row padding: pixel k starts at byte 4 * k, which mismatches
    // relies on.
    std::vector<std::uint8_t> rgba;
};

std::optional<Picture> read_png(const fs::path &path)
{
    // Asking for the rgba layout gives gray, palette and opaque references the same four-byte
    // pixels, so one comparison loop serves them all.
    auto png = fixtures::read_png(path, fixtures::PngLayout::rgba);
    if (!png) return std::nullopt;
    return Picture{png->width, png->height, std::move(png->samples)};
}

// The form used as a key in both tables and in failure messages. generic_string writes forward
// slashes on every platform, so lookups do not depend on the native separator.
std::string corpus_name(const fs::path &path) { return fs::relative(path, corpus::root() / "bmp").generic_string(); }

// BMP Suite names the picture each file should look like in its page: the
// first image of the file's table row (often one shared by several files).
const std::map<std::string, std::string> &bmpsuite_references()
{
    // The page is parsed once, on the first call; later calls return the same map, so an iterator
    // from one call may be compared with end() from another.
    static const std::map<std::string, std::string> references = [] {
        std::map<std::string, std::string> found;
        std::ifstream in(corpus::root() / "bmp" / "bmpsuite-2.8" / "html" / "bmpsuite.html");
        // The extra parentheses keep this from being parsed as a function declaration. If the page
        // cannot be opened the text is empty, and so is the map.
        const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Group 1 is the file's path, such as g/rgb16.bmp. The lazy [\s\S]*? crosses line breaks,
        // which a dot would not, and stops at the first closing tr, so a match never runs into the
        // next table row.
        static const std::regex row(R"re(<td[^>]*>([gqbx]/[-\w]+\.bmp)</td>[\s\S]*?</tr>)re");
        // The pattern itself contains a parenthesis followed by a quote, which would end a raw
        // string without the re delimiter.
        static const std::regex image(R"re(<img[^>]*src="([-\w.]+\.png)")re");
        for (auto match = std::sregex_iterator(page.begin(), page.end(), row); match != std::sregex_iterator();
             ++match) {
            // The row is copied into a named string because the match results in first point into
            // it and must not outlive it.
            const std::string cells = match->str();
            std::smatch first;
            if (std::regex_search(cells, first, image)) found["bmpsuite-2.8/" + (*match)[1].str()] = first[1].str();
        }
        return found;
    }();
    return references;
}

// The reference picture that the corpus gives for a BMP file, if any.
std::optional<fs::path> reference_of(const fs::path &bmp)
{
    const fs::path folder = bmp.parent_path();
    const std::string stem = bmp.stem().string();
    // The order is the priority: pictures beside the file come before those named by the suite's
    // page or kept in the separate tree.
    std::vector<fs::path> candidates{
        folder / (stem + ".png"),
        folder / (bmp.filename().string() + ".ref.png"),
        folder / (stem + ".regular.png"),
    };
    const fs::path bmp_root = corpus::root() / "bmp";
    if (const auto suite = bmpsuite_references().find(corpus_name(bmp)); suite != bmpsuite_references().end())
        candidates.push_back(bmp_root / "bmpsuite-2.8" / "html" / suite->second);
    // image-rs keeps its references in a tree of its own.
    if (folder == bmp_root / "image-rs" / "images" / "images")
        candidates.push_back(bmp_root / "image-rs" / "reference" / "images" / (bmp.filename().string() + ".png"));
    // Candidates are only guesses at a name, so the first one that exists wins; when none does,
    // the file has no reference and is only decoded.
    for (const fs::path &candidate : candidates)
        if (fs::is_regular_file(candidate)) return candidate;
    return std::nullopt;
}

// ---- Decoding -----------------------------------------------------------------

void silent(const char *, const char *, va_list) {}

std::vector<fs::path> corpus_bmps()
{
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(corpus::root() / "bmp")) {
        std::string extension = entry.path().extension().string();
        // The extension is lowered so that files ending in .BMP are found too.
        std::transform(extension.begin(), extension.end(), extension.begin(), ::tolower);
        if (entry.is_regular_file() && extension == ".bmp") files.push_back(entry.path());
    }
    // Directory iteration has no defined order; sorting makes failures appear in the same order on
    // every run.
    std::sort(files.begin(), files.end());
    return files;
}

// Number of pixels whose gray is not the formula of the reference colour,
// as far as the way of comparing allows.
std::size_t mismatches(const ibitmap &bitmap, const Picture &reference, Compare compare)
{
    // One index serves both pictures, so this needs equal sizes and a scanline equal to the width.
    // The caller compares the sizes before calling.
    const std::uint8_t *pixels = ibitmap_const_pixels(&bitmap);
    const int tolerance = compare == Compare::exact ? 0 : 1;
    std::size_t count = 0;
    for (std::size_t k = 0; k < std::size_t{reference.width} * reference.height; ++k) {
        const std::uint8_t *rgba = &reference.rgba[4 * k];
        if (compare == Compare::opaque_within_one && rgba[3] != 255) continue;
        // The weights add up to 1024 and the 512 rounds to nearest. White gives (261120 + 512) >>
        // 10 = 255, and pure red gives (78030 + 512) >> 10 = 76.
        const int expected = static_cast<int>((306u * rgba[0] + 601u * rgba[1] + 117u * rgba[2] + 512) >> 10);
        // Both operands are int, so the difference may be negative before abs; the comparison adds
        // 0 or 1.
        count += std::abs(pixels[k] - expected) > tolerance;
    }
    return count;
}

Compare compare_of(const std::string &name)
{
    const auto listed = differing_files().find(name);
    // A file that is not listed gets the strictest comparison, so every exception has to be
    // written down in the table.
    return listed == differing_files().end() ? Compare::exact : listed->second.compare;
}

TEST(BmpCorpus, EveryFileDecodesOrIsRefused)
{
    REQUIRE_CORPUS("bmp");
    // libtiff's error handler is shared by the whole process, so the previous one is kept to be
    // put back after the loop.
    const TIFFErrorHandler previous = TIFFSetErrorHandler(silent);
    std::size_t compared = 0;
    for (const fs::path &path : corpus_bmps()) {
        const std::string name = corpus_name(path);
        const Compare compare = compare_of(name);
        fixtures::OwnedBitmap bitmap(dib_to_gray(path.c_str()));
        const std::optional<fs::path> reference_path = reference_of(path);
        if (!bitmap) {
            // A refusal is accepted when there is no reference or the table says none. A file
            // listed with a tolerance must still decode.
            EXPECT_FALSE(reference_path && compare != Compare::none) << name << ": refused, but has a reference";
            continue;
        }
        EXPECT_EQ(bitmap->depth, 8) << name;
        EXPECT_EQ(bitmap->scanline, bitmap->width) << name;
        // Files that are not compared leave only here, after their depth and scanline have been
        // checked.
        if (!reference_path || compare == Compare::none) continue;
        const std::optional<Picture> reference = read_png(*reference_path);
        ASSERT_TRUE(reference) << *reference_path;
        // Counted before the size check, so a picture of the wrong size still counts as compared,
        // besides failing.
        ++compared;
        // mismatches walks the reference's pixel count through both buffers, so differing sizes
        // must be turned away first.
        if (bitmap->width != reference->width || bitmap->height != reference->height) {
            ADD_FAILURE() << name << ": size " << bitmap->width << "x" << bitmap->height << " differs from "
                          << corpus_name(*reference_path);
            continue;
        }
        EXPECT_EQ(mismatches(*bitmap, *reference, compare), 0u)
            << name << ": pixels of " << bitmap->width << "x" << bitmap->height << " differ from "
            << corpus_name(*reference_path);
    }
    TIFFSetErrorHandler(previous);
    // Without this floor the test could pass while comparing next to nothing, for instance if the
    // suite's page no longer matched the patterns and references were not found.
    EXPECT_GT(compared, 100u);
}

TEST(BmpCorpus, DifferingFilesExist)
{
    REQUIRE_CORPUS("bmp");
    // A misspelled or outdated key would never be looked up, and its file would quietly fall back
    // to exact comparison.
    for (const auto &[name, why] : differing_files())
        EXPECT_TRUE(fs::is_regular_file(corpus::root() / "bmp" / name)) << name;
}

} // namespace
