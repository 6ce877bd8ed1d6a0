// The built-in artwork as stored: sizes, depth-2 packing, the frame strips'
// points facing the screen edge, the rosettes at the ends of the side strip,
// the vignettes' symmetry and the placeholder's lettered screen.
#include <gtest/gtest.h>

#include <string>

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
                         [](const auto &info) { return std::string(info.param.name); });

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

} // namespace
