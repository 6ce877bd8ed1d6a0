// The placeholder cover: a small reading device, drawn in the units of a
// 120 x 160 cover, whose screen shows two lines of text in the page's
// language between lines that stand for more text.
#include "pictures.h"

namespace art {

Picture placeholder_cover(const char *name, const Lettering &words, double scale)
{
    Picture picture(name, 120, 160, scale);
    Layer body = picture.layer(), bezel = picture.layer(), glass = picture.layer(), ink = picture.layer();
    rounded_box(ink, 13, 4, 107, 156, 11);
    rounded_box(body, 14.6, 5.6, 105.4, 154.4, 9.6);
    rounded_box(ink, 21, 14, 99, 131, 2);
    rounded_box(glass, 22.4, 15.4, 97.6, 129.6, 1.2);
    rounded_box(ink, 46, 137, 74, 148, 5.5);
    rounded_box(bezel, 47.4, 138.4, 72.6, 146.6, 4.2);
    picture.paint(ink, 0.0);
    picture.paint(body, 1.0 / 3);
    picture.paint(bezel, 2.0 / 3);
    picture.paint(glass, 1.0);

    Layer letters = picture.layer(), lines = picture.layer();
    for (const std::vector<Path> &glyph : words) fill(letters, glyph);
    for (double y : {28.0, 34.0, 108.0, 114.0}) stroke(lines, {{32, y}, {88, y}}, 0.8);
    stroke(lines, {{32, 40}, {66, 40}}, 0.8);
    stroke(lines, {{32, 120}, {70, 120}}, 0.8);
    picture.paint(lines, 2.0 / 3);
    picture.paint(letters, 0.0);
    return picture;
}

} // namespace art
