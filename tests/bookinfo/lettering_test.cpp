// The placeholder's words set in the pinned face: any language's words,
// shaped and taken as outlines, fit the placeholder's screen, each line
// centred, the second below the first; a face that cannot be read is said.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "art/lettering.h"
#include "art/pictures.h"
#include "languages.h"

namespace {

struct WordsRow {
    const char *name;
    const char *first, *second;
};

struct Box {
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    void add(art::Point p)
    {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
};

class Lettering : public testing::TestWithParam<WordsRow> {};

TEST_P(Lettering, FitsThePlaceholdersScreen)
{
    const WordsRow &row = GetParam();
    const helpers::Result<art::Lettering> set = art::set_words(row.first, row.second);
    ASSERT_TRUE(set) << set.reason();
    ASSERT_FALSE(set->empty());
    // Glyphs come line by line; the first line's end is where the glyphs'
    // boxes jump down.
    std::vector<Box> glyphs;
    for (const std::vector<art::Path> &glyph : *set) {
        Box box;
        for (const art::Path &contour : glyph)
            for (const art::Point &p : contour) box.add(p);
        if (box.x0 <= box.x1) glyphs.push_back(box);
    }
    ASSERT_GE(glyphs.size(), 2u);
    Box first, second, all;
    const double split = (glyphs.front().y1 + glyphs.back().y1) / 2;
    for (const Box &g : glyphs) {
        Box &line = g.y1 < split ? first : second;
        line.add({g.x0, g.y0}), line.add({g.x1, g.y1});
        all.add({g.x0, g.y0}), all.add({g.x1, g.y1});
    }
    // Inside the screen's text area, between the lines that stand for more
    // text (y 40 and 108).
    EXPECT_GE(all.x0, 22.4);
    EXPECT_LE(all.x1, 97.6);
    EXPECT_GT(all.y0, 40);
    EXPECT_LT(all.y1, 108);
    for (const Box *line : {&first, &second}) EXPECT_NEAR((line->x0 + line->x1) / 2, 60, 1.5);
    EXPECT_LT(first.y1, second.y1);
    EXPECT_GT(all.x1 - all.x0, 20) << "the words are not lost in a corner";
}

// The page's own languages, and others of other scripts that need nothing
// but their words.
std::vector<WordsRow> rows()
{
    std::vector<WordsRow> all;
    for (const page::Language &language : page::languages)
        all.push_back({language.code, language.placeholder.first_line, language.placeholder.second_line});
    all.push_back({"German", "kein", "Umschlag"});
    all.push_back({"Greek", "χωρίς", "εξώφυλλο"});
    all.push_back({"Russian", "нет", "обложки"});
    all.push_back({"Arabic", "بدون", "غلاف"});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Languages, Lettering, testing::ValuesIn(rows()),
                         [](const auto &test) { return std::string(test.param.name); });

// Different words give a different picture of the same device.
TEST(LetteringPicture, WordsChangeOnlyTheScreen)
{
    const helpers::Result<art::Lettering> english = art::set_words("no", "cover");
    const helpers::Result<art::Lettering> german = art::set_words("kein", "Umschlag");
    ASSERT_TRUE(english && german);
    const art::Picture a = art::placeholder_cover("en", *english, 1);
    const art::Picture b = art::placeholder_cover("de", *german, 1);
    int differ = 0, outside = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const bool changed = a.level(x, y) != b.level(x, y);
            differ += changed;
            outside += changed && (x < 22 || x > 98 || y < 40 || y > 108);
        }
    EXPECT_GT(differ, 100);
    EXPECT_EQ(outside, 0);
}

// Words with a letter the face lacks (its glyphs are Latin, Greek,
// Cyrillic, Arabic, Hebrew and more, but no Chinese) are refused and say
// which.
TEST(LetteringFace, LackingALetterIsSaid)
{
    const helpers::Result<art::Lettering> set = art::set_words("无", "封面");
    ASSERT_FALSE(set);
    EXPECT_NE(set.reason().find("无"), std::string::npos) << set.reason();
}

TEST(LetteringFace, ThatCannotBeReadIsSaid)
{
    const art::PinnedFace missing{"/nonexistent/NoSuchFace.ttf", "no-such-package"};
    const helpers::Result<art::Lettering> set = art::set_words("no", "cover", missing);
    ASSERT_FALSE(set);
    EXPECT_NE(set.reason().find("/nonexistent/NoSuchFace.ttf"), std::string::npos) << set.reason();
    EXPECT_NE(set.reason().find("no-such-package"), std::string::npos) << set.reason();
}

} // namespace
