// The built-in artwork as stored: sizes, depth-2 packing, the frame strips'
// points facing the screen edge, the rosettes at the ends of the side strip,
// the vignettes' symmetry and the placeholder's lettered screen.
#include <gtest/gtest.h>

#include <string>
#include <functional>
#include <utility>
#include <vector>
#include <cstring>
#include <cstdio>
#include <cmath>
#include <algorithm>

#include "bookinfo.h"
#include "page_art.h"

namespace {

// The 600 x 800 placeholder in the table's second language, French.
const ibitmap *french_placeholder() { return page::prebuilt_artwork[0].art.placeholders[1]; }

// The gray level (0 black to 3 white) of pixel (x, y) of a depth-2 bitmap.
int level(const ibitmap &art, int x, int y)
{
    const unsigned char byte = ibitmap_const_pixels(&art)[y * art.scanline + x / 4];
    return (byte >> (6 - 2 * (x % 4))) & 3;
}

bool dark(const ibitmap &art, int x, int y) { return level(art, x, y) <= 1; }
bool inked(const ibitmap &art, int x, int y) { return level(art, x, y) < 3; }

struct ArtRow {
    const char *name;
    const ibitmap *art;
    int width, height;
};

class Artwork : public testing::TestWithParam<ArtRow> {};

TEST_P(Artwork, HasItsSizeAndDepthTwoRows)
{
    const ArtRow &row = GetParam();
    EXPECT_EQ(row.art->width, row.width);
    EXPECT_EQ(row.art->height, row.height);
    EXPECT_EQ(row.art->depth, 2);
    EXPECT_EQ(row.art->scanline, row.width / 4);
    // Drawn on white: the corners of every picture are paper.
    EXPECT_EQ(level(*row.art, row.width - 1, row.height - 1), 3);
}

INSTANTIATE_TEST_SUITE_P(Pictures, Artwork,
                         testing::Values(ArtRow{"FrameTop", &frame_top, 568, 16},
                                         ArtRow{"FrameSide", &frame_side, 16, 800},
                                         ArtRow{"OrnamentTop", &ornament_top, 400, 72},
                                         ArtRow{"OrnamentMiddle", &ornament_middle, 400, 82},
                                         ArtRow{"OrnamentLower", &ornament_lower, 400, 96},
                                         ArtRow{"PlaceholderCover", &placeholder_cover, 120, 160},
                                         ArtRow{"PlaceholderCoverFrench", french_placeholder(), 120, 160}),
                         [](const auto &test) { return std::string(test.param.name); });

// Pixels with ink along the strip at a given distance from the edge it faces.
int ink_at_depth(const ibitmap &art, bool along_x, int depth, int from, int to)
{
    int count = 0;
    for (int i = from; i < to; ++i) count += along_x ? inked(art, i, depth) : inked(art, depth, i);
    return count;
}

// Near the edge only the points' tips carry ink; on the inner side a rule
// runs the whole length.
TEST(FrameStrips, PointTowardsTheScreenEdge)
{
    struct Row {
        const char *name;
        const ibitmap *art;
        bool along_x;
        int from, to;
    };
    const Row rows[] = {{"Top", &frame_top, true, 0, 568}, {"Side", &frame_side, false, 16, 784}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const int length = row.to - row.from;
        const int tips = ink_at_depth(*row.art, row.along_x, 1, row.from, row.to);
        EXPECT_GE(tips, 30) << "a tip in every period";
        EXPECT_LT(tips, length / 4);
        EXPECT_EQ(ink_at_depth(*row.art, row.along_x, 11, row.from, row.to), length);
        EXPECT_GT(ink_at_depth(*row.art, row.along_x, 8, row.from, row.to),
                  ink_at_depth(*row.art, row.along_x, 3, row.from, row.to));
    }
}

// Each end of the side strip holds the same rosette, mirrored.
TEST(FrameSide, EndsInARosetteAtEachEnd)
{
    int ink = 0, mismatches = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ink += dark(frame_side, x, y);
            mismatches += level(frame_side, x, y) != level(frame_side, x, 799 - y);
        }
    EXPECT_GT(ink, 40);
    EXPECT_EQ(mismatches, 0);
}

// The vignettes are drawn symmetric about their middle.
TEST(Vignettes, AreSymmetric)
{
    for (const ibitmap *art : {&ornament_top, &ornament_middle, &ornament_lower}) {
        int ink = 0, mismatches = 0;
        for (int y = 0; y < art->height; ++y)
            for (int x = 0; x < art->width; ++x) {
                ink += dark(*art, x, y);
                mismatches += level(*art, x, y) != level(*art, art->width - 1 - x, y);
            }
        EXPECT_GT(ink, 800) << art->height;
        EXPECT_LE(mismatches, ink / 100) << art->height;
    }
}

// The placeholder, in either language: a dark device body around a white
// screen with black letters on it, which stay inside the screen.
TEST(PlaceholderCover, ShowsADeviceWithLettersOnItsScreen)
{
    for (const ibitmap *art : {&placeholder_cover, french_placeholder()}) {
        SCOPED_TRACE(art == &placeholder_cover ? "English" : "French");
        EXPECT_EQ(level(*art, 18, 80), 1) << "device body";
        EXPECT_EQ(level(*art, 26, 60), 3) << "screen";
        int letters = 0, outside = 0;
        for (int y = 48; y < 100; ++y)
            for (int x = 14; x < 106; ++x) {
                const bool black = level(*art, x, y) == 0;
                const bool on_screen = x >= 23 && x < 97;
                letters += black && on_screen;
                outside += !on_screen && level(*art, x, y) != level(placeholder_cover, x, y);
            }
        EXPECT_GT(letters, 150);
        EXPECT_EQ(outside, 0) << "the device around the screen is the same picture";
    }
}

// --- the sets drawn for other screens ---------------------------------------

double scale_of(int width, int height) { return std::max(1.0, std::min(width / 600.0, height / 800.0)); }
int at_scale(int length, double s) { return int(std::lround(length * s)); }

struct SizedPicture {
    const char *name;
    const ibitmap *art;
    int width, height;
};

// Every picture of the set for a width x height screen with the sizes the
// page's formulas give it: vignettes and placeholders round(size * s), the
// strips round(16 s) thick and as long as their edges.
std::vector<SizedPicture> expected_set(const page::ArtworkSet &set, int width, int height)
{
    const double s = scale_of(width, height);
    const int t = at_scale(16, s);
    const bool stored = s == 1; // the 600 x 800 strips serve every screen of scale 1
    return {{"frame_top", set.frame_top, stored ? 568 : width - 2 * t, t},
            {"frame_side", set.frame_side, t, stored ? 800 : height},
            {"ornament_top", set.ornament_top, at_scale(400, s), at_scale(72, s)},
            {"ornament_middle", set.ornament_middle, at_scale(400, s), at_scale(82, s)},
            {"ornament_lower", set.ornament_lower, at_scale(400, s), at_scale(96, s)},
            {"placeholder (en)", set.placeholders[0], at_scale(120, s), at_scale(160, s)},
            {"placeholder (fr)", set.placeholders[1], at_scale(120, s), at_scale(160, s)}};
}

void expect_sized(const SizedPicture &picture)
{
    SCOPED_TRACE(picture.name);
    EXPECT_EQ(picture.art->width, picture.width);
    EXPECT_EQ(picture.art->height, picture.height);
    EXPECT_EQ(picture.art->depth, 2);
    EXPECT_EQ(picture.art->scanline, (picture.width + 3) / 4);
    EXPECT_EQ(level(*picture.art, picture.width - 1, picture.height - 1), 3) << "paper in the corner";
}

// The prebuilt sets, the devices' screens and 600 x 800 first.
TEST(ArtworkAtScale, PrebuiltSetsHaveTheScaledSizes)
{
    ASSERT_GE(page::prebuilt_artwork_count, 6u);
    EXPECT_EQ(page::prebuilt_artwork[0].width, 600);
    EXPECT_EQ(page::prebuilt_artwork[0].height, 800);
    EXPECT_EQ(page::prebuilt_artwork[0].art.frame_top, &frame_top);
    EXPECT_EQ(page::prebuilt_artwork[0].art.placeholders[0], &placeholder_cover);
    for (std::size_t i = 0; i < page::prebuilt_artwork_count; ++i) {
        const page::PrebuiltArtwork &set = page::prebuilt_artwork[i];
        SCOPED_TRACE(std::to_string(set.width) + "x" + std::to_string(set.height));
        for (const SizedPicture &picture : expected_set(set.art, set.width, set.height)) expect_sized(picture);
    }
}

struct ChoiceRow {
    const char *name;
    int width, height;
    std::size_t prebuilt; // the set chosen, or npos for one drawn at start-up
};

class ArtworkChoice : public testing::TestWithParam<ChoiceRow> {};

// A screen with a prebuilt set takes it; one of scale 1 takes the 600 x 800
// set; any other gets a set drawn for it with the scaled sizes.
TEST_P(ArtworkChoice, TakesOrDrawsTheScreensSet)
{
    const ChoiceRow &row = GetParam();
    for (std::size_t language : {0u, 1u}) {
        page::choose_artwork(row.width, row.height, language);
        const page::PageArtwork &shown = page::artwork();
        if (row.prebuilt != std::string::npos) {
            const page::ArtworkSet &set = page::prebuilt_artwork[row.prebuilt].art;
            EXPECT_EQ(shown.ornament_top, set.ornament_top);
            EXPECT_EQ(shown.frame_side, set.frame_side);
            EXPECT_EQ(shown.placeholder, set.placeholders[language]);
            continue;
        }
        const page::ArtworkSet drawn{shown.frame_top,       shown.frame_side,     shown.ornament_top,
                                     shown.ornament_middle, shown.ornament_lower, nullptr};
        const ibitmap *both[] = {shown.placeholder, shown.placeholder};
        page::ArtworkSet with_placeholder = drawn;
        with_placeholder.placeholders = both;
        for (const SizedPicture &picture : expected_set(with_placeholder, row.width, row.height)) expect_sized(picture);
    }
}

INSTANTIATE_TEST_SUITE_P(Screens, ArtworkChoice,
                         testing::Values(ChoiceRow{"Default600x800", 600, 800, 0},
                                         ChoiceRow{"Smaller480x640", 480, 640, 0},
                                         ChoiceRow{"ScaleOne600x1000", 600, 1000, 0},
                                         ChoiceRow{"Device1072x1448", 1072, 1448, 2},
                                         ChoiceRow{"Device1404x1872", 1404, 1872, 5},
                                         ChoiceRow{"Landscape1448x1072", 1448, 1072, std::string::npos},
                                         ChoiceRow{"Other1000x1400", 1000, 1400, std::string::npos}),
                         [](const auto &test) { return std::string(test.param.name); });

bool same_pixels(const ibitmap &a, const ibitmap &b)
{
    if (a.width != b.width || a.height != b.height || a.scanline != b.scanline) return false;
    return std::memcmp(ibitmap_const_pixels(&a), ibitmap_const_pixels(&b), std::size_t(a.scanline) * a.height) == 0;
}

// Drawn at start-up, a set is the one the build draws for the same scale:
// 1404 x 1873 has the scale of 1404 x 1872 (2.34), so the same vignettes,
// the same placeholders (their words read back from the outlines the build
// wrote) and the same top strip; only the side strip is a pixel longer.
TEST(ArtworkAtScale, DrawnAtStartUpAsTheBuildDrawsIt)
{
    const page::ArtworkSet &built = page::prebuilt_artwork[5].art;
    ASSERT_EQ(page::prebuilt_artwork[5].width, 1404);
    for (std::size_t language : {0u, 1u}) {
        SCOPED_TRACE(language);
        page::choose_artwork(1404, 1873, language);
        const page::PageArtwork &drawn = page::artwork();
        EXPECT_TRUE(same_pixels(*drawn.ornament_top, *built.ornament_top));
        EXPECT_TRUE(same_pixels(*drawn.ornament_middle, *built.ornament_middle));
        EXPECT_TRUE(same_pixels(*drawn.ornament_lower, *built.ornament_lower));
        EXPECT_TRUE(same_pixels(*drawn.placeholder, *built.placeholders[language]));
        EXPECT_TRUE(same_pixels(*drawn.frame_top, *built.frame_top));
        EXPECT_EQ(drawn.frame_side->height, 1873);
    }
}

// How soft the picture's edges are: the mean length of the runs of middle
// grays (levels 1 and 2) that lie between black on one side and paper on
// the other, along rows and along columns. Drawn for its scale a picture's
// edges stay about a pixel wide at every scale; the 600 x 800 picture
// enlarged by s has them s times as wide (nearest pixel: stair-steps), or
// wider still when smoothed. (Measured on the vignettes: the placeholder's
// flat grays of body and bezel lie between black and paper too.)
double edge_width(int width, int height, const std::function<int(int, int)> &at)
{
    long runs = 0, pixels = 0;
    const auto scan = [&](int count, int length, auto get) {
        for (int line = 0; line < count; ++line) {
            int i = 0;
            while (i < length) {
                const int before = get(line, i);
                int j = i + 1;
                while (j < length && (get(line, j) == 1 || get(line, j) == 2)) ++j;
                if (j < length && j > i + 1 && before + get(line, j) == 3 && (before == 0 || before == 3)) {
                    ++runs;
                    pixels += j - i - 1;
                }
                i = j;
            }
        }
    };
    scan(height, width, [&](int y, int x) { return at(x, y); });
    scan(width, height, [&](int x, int y) { return at(x, y); });
    return runs == 0 ? 0.0 : double(pixels) / double(runs);
}

double edge_width(const ibitmap &art)
{
    return edge_width(art.width, art.height, [&art](int x, int y) { return level(art, x, y); });
}

// The 600 x 800 picture enlarged to another's size, nearest pixel.
double enlarged_edge_width(const ibitmap &small, const ibitmap &large)
{
    return edge_width(large.width, large.height, [&](int x, int y) {
        return level(small, std::min(small.width - 1, x * small.width / large.width),
                     std::min(small.height - 1, y * small.height / large.height));
    });
}

TEST(ArtworkAtScale, EdgesStayCrisp)
{
    const page::ArtworkSet &base = page::prebuilt_artwork[0].art;
    for (std::size_t set : {2u, 5u}) { // 1072 x 1448 (s = 1.79) and 1404 x 1872 (s = 2.34)
        const page::PrebuiltArtwork &scaled = page::prebuilt_artwork[set];
        const double s = scale_of(scaled.width, scaled.height);
        SCOPED_TRACE(s);
        const std::pair<const ibitmap *, const ibitmap *> pairs[] = {{base.ornament_top, scaled.art.ornament_top},
                                                                     {base.ornament_middle, scaled.art.ornament_middle},
                                                                     {base.ornament_lower, scaled.art.ornament_lower}};
        for (const auto &[small, large] : pairs) {
            const double drawn = edge_width(*large), at_one = edge_width(*small);
            const double enlarged = enlarged_edge_width(*small, *large);
            std::printf("%dx%d: edges %.2f px wide at scale 1, %.2f drawn at %.2f, %.2f enlarged\n", large->width,
                        large->height, at_one, drawn, s, enlarged);
            EXPECT_LT(drawn, at_one * 1.25) << large->width << "x" << large->height;
            EXPECT_GT(enlarged, drawn * 1.4) << "the enlarged picture is told apart";
        }
    }
}

} // namespace
