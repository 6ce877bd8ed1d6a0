// Covers of real books in the shared corpus: Standard Ebooks give SVG
// covers, calibre's quick-start guides 1 x 1 pictures (no cover) but for
// the Turkish one, which has a real picture.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "book_cover_fixture.h"
#include "corpus.h"
#include "epub_builder.h"
#include "owned_bitmap.h"
#include "services/pictures/images.h"
#include "services/services.h"

namespace {

using Bitmap = fixtures::OwnedBitmap;

struct CorpusCoverRow {
    const char *book;
    int width; // 0: no cover
    int height;
};

const CorpusCoverRow corpus_rows[] = {
    {"standardebooks/ambrose-bierce_the-devils-dictionary.epub", 107, 160},
    {"standardebooks/arthur-conan-doyle_the-adventures-of-sherlock-holmes.epub", 107, 160},
    {"calibre/resources/quick_start/eng.epub", 0, 0},
    {"calibre/resources/quick_start/deu.epub", 0, 0},
    {"calibre/resources/quick_start/fra.epub", 0, 0},
    {"calibre/resources/quick_start/ita.epub", 0, 0},
    {"calibre/resources/quick_start/swe.epub", 0, 0},
    {"calibre/resources/quick_start/tur.epub", 120, 160},
};

TEST(CorpusCovers, SvgCoversFoundAndTinyOnesRefused)
{
    REQUIRE_CORPUS("epub");
    for (const CorpusCoverRow &row : corpus_rows) {
        SCOPED_TRACE(row.book);
        const std::string path = (corpus::root() / "epub" / row.book).string();
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
        if (row.width == 0) {
            EXPECT_EQ(cover, nullptr);
            continue;
        }
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->width, row.width);
        EXPECT_EQ(cover->height, row.height);
    }
}

// The cover budget counts every raster of a GIF together; on the corpus's
// GIFs (conformance suites, animations, broken files) it must refuse none
// but the one built to claim a huge picture.
TEST(CorpusCovers, GifBudgetRefusesOnlyTheBomb)
{
    REQUIRE_CORPUS("gif");
    int walked = 0;
    std::vector<std::string> refused;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus::root() / "gif")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".gif") continue;
        const std::string bytes = fixtures::read_file(entry.path());
        const std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
        ++walked;
        const auto image = inkview::services::decode_picture(view, 120, 160);
        if (!image && image.reason() == "GIF: over the pixel budget")
            refused.push_back(entry.path().filename().string());
    }
    EXPECT_GT(walked, 150);
    EXPECT_EQ(refused, std::vector<std::string>{"decompression_bomb.gif"});
}

} // namespace
