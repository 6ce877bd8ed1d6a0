// Choosing, or drawing, the artwork for the page's screen.
//
// Drawn at run time or at build time? Measured in instructions (callgrind,
// release build, the sample book, headless): bookinfo's whole start-up
// takes 42 million at 600 x 800 and 75 million at 1404 x 1872 with the
// prebuilt set; drawing that set at start-up instead (1404 x 1873, which
// has no prebuilt set) adds 440 million, ten times the whole 600 x 800
// start-up, and the device's processor pays for instructions as the PC
// does. So the sets of the screens devices have are drawn when the program
// is built, 0.79 MB of constant data for the six of them, and only a
// screen of another size pays for drawing its own set, once, when the page
// is composed. Its scale is capped for the artwork alone, so that an
// enormous screen cannot make the drawing take memory out of proportion:
// the layout reads the artwork's sizes from the pictures, so it stays
// consistent either way.
#include "page_art.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "art/pictures.h"
#include "languages.h"
#include "page_scale.h"

namespace page {

namespace {

constexpr double largest_drawn_scale = 6;

PageArtwork chosen{&frame_top, &frame_side, &ornament_top, &ornament_middle, &ornament_lower, &placeholder_cover};

// Pictures drawn at run time, as ibitmap records, kept for the whole run.
std::vector<std::unique_ptr<unsigned char[]>> drawn;

const ibitmap *keep(const art::Picture &picture)
{
    const std::vector<std::uint8_t> record = art::depth2_record(picture);
    auto storage = std::make_unique<unsigned char[]>(record.size());
    auto *header = new (storage.get())
        ibitmap{static_cast<std::uint16_t>(picture.width), static_cast<std::uint16_t>(picture.height), 2,
                static_cast<std::uint16_t>(art::depth2_scanline(picture.width))};
    std::memcpy(storage.get() + sizeof(ibitmap), record.data() + 8, record.size() - 8);
    drawn.push_back(std::move(storage));
    return header;
}

art::Lettering lettering(const LetteringData &data)
{
    art::Lettering glyphs;
    const int *count = data.counts;
    const double *point = data.points;
    const int glyph_count = *count++;
    for (int g = 0; g < glyph_count; ++g) glyphs.emplace_back(std::size_t(*count++));
    for (std::vector<art::Path> &contours : glyphs)
        for (art::Path &contour : contours) contour.resize(std::size_t(*count++));
    for (std::vector<art::Path> &contours : glyphs)
        for (art::Path &contour : contours)
            for (art::Point &p : contour) {
                p.x = *point++;
                p.y = *point++;
            }
    return glyphs;
}

PageArtwork draw(int width, int height, std::size_t language)
{
    drawn.clear();
    const double s = std::min(scale_for(width, height), largest_drawn_scale);
    const int thickness = scaled(16, s);
    PageArtwork art{};
    art.frame_top = keep(art::frame_top(thickness, std::max(thickness, width - 2 * thickness)));
    art.frame_side = keep(art::frame_side(thickness, height));
    art.ornament_top = keep(art::ornament_top(s));
    art.ornament_middle = keep(art::ornament_middle(s));
    art.ornament_lower = keep(art::ornament_lower(s));
    art.placeholder = keep(art::placeholder_cover("placeholder_cover", lettering(placeholder_lettering[language]), s));
    return art;
}

PageArtwork shown(const ArtworkSet &set, std::size_t language)
{
    return {set.frame_top,       set.frame_side,     set.ornament_top,
            set.ornament_middle, set.ornament_lower, set.placeholders[language]};
}

} // namespace

void choose_artwork(int width, int height, std::size_t language)
{
    language = std::min(language, std::size(languages) - 1);
    if (scale_for(width, height) == 1) {
        chosen = shown(prebuilt_artwork[0].art, language);
        return;
    }
    for (std::size_t i = 1; i < prebuilt_artwork_count; ++i)
        if (prebuilt_artwork[i].width == width && prebuilt_artwork[i].height == height) {
            chosen = shown(prebuilt_artwork[i].art, language);
            return;
        }
    chosen = draw(width, height, language);
}

const PageArtwork &artwork() { return chosen; }

} // namespace page
