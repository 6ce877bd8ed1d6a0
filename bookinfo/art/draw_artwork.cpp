// Draws the page's built-in artwork for the screens devices have and
// writes it as constant data, with the placeholder's words of every
// language of the page's table set in the pinned face.
//
//   draw_artwork OUTPUT.cpp [PREVIEW_DIR]
//
// With a preview folder it also writes each picture, and a mock page for
// each screen, as PNG files to look at.
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "languages.h"
#include "lettering.h"
#include "page_scale.h"
#include "previews.h"
#include "source_writer.h"

namespace {

struct Screen {
    int width, height;
};

// The 600 x 800 page first; then the screens of reading devices of the
// last ten years, from 6-inch 212 ppi to 10.3-inch 227 ppi.
constexpr Screen prebuilt_screens[] = {
    {600, 800}, {758, 1024}, {1072, 1448}, {1200, 1600}, {1264, 1680}, {1404, 1872},
};

art::ScreenSet draw_set(Screen screen, const std::vector<art::Lettering> &words)
{
    const double s = page::scale_for(screen.width, screen.height);
    const int thickness = page::scaled(16, s);
    art::ScreenSet set{screen.width, screen.height, {}};
    set.pictures.push_back(art::frame_top(thickness, screen.width - 2 * thickness));
    set.pictures.push_back(art::frame_side(thickness, screen.height));
    set.pictures.push_back(art::ornament_top(s));
    set.pictures.push_back(art::ornament_middle(s));
    set.pictures.push_back(art::ornament_lower(s));
    for (std::size_t i = 0; i < words.size(); ++i)
        set.pictures.push_back(
            art::placeholder_cover(("placeholder_" + std::string(page::languages[i].code)).c_str(), words[i], s));
    return set;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: draw_artwork OUTPUT.cpp [PREVIEW_DIR]\n");
        return 2;
    }
    std::vector<art::Lettering> words;
    for (const page::Language &language : page::languages) {
        helpers::Result<art::Lettering> set =
            art::set_words(language.placeholder.first_line, language.placeholder.second_line);
        if (!set) {
            std::fprintf(stderr, "draw_artwork: %s\n", set.reason().c_str());
            return 1;
        }
        words.push_back(std::move(*set));
    }
    std::vector<art::ScreenSet> sets;
    for (const Screen &screen : prebuilt_screens) sets.push_back(draw_set(screen, words));
    if (helpers::Result<void> written = art::write_source(argv[1], sets, words); !written) {
        std::fprintf(stderr, "draw_artwork: %s\n", written.reason().c_str());
        return 1;
    }
    if (argc == 3)
        if (helpers::Result<void> written = art::write_previews(argv[2], sets); !written) {
            std::fprintf(stderr, "draw_artwork: %s\n", written.reason().c_str());
            return 1;
        }
    return 0;
}
