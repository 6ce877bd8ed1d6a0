// The page's vignettes, drawn at a scale: an arch above the title,
// scrollwork under the authors, a rule with a rosette under the details.
// Each is drawn in the units of the 600 x 800 page, 400 wide, centred on
// x = 200.
#include "pictures.h"

#include <algorithm>
#include <cmath>

namespace art {

namespace {

// A rosette: petals about a centre, with a ring and a pierced heart.
void rosette(Layer &ink, Layer &paper, Point c, double radius, int petals, double petal_width)
{
    for (int i = 0; i < petals; ++i) {
        const double angle = pi / 2 + 2 * pi * i / petals;
        fill(ink, leaf(polar(c, radius * 0.22, radius * 0.22, angle), polar(c, radius * 0.78, radius * 0.78, angle),
                       petal_width, 0.9));
    }
    ring(ink, c, radius * 0.92, std::max(0.9, radius * 0.1));
    disc(ink, c, radius * 0.26);
    disc(paper, c, radius * 0.1);
}

} // namespace

// An arch on a tapered rule, scrolls curling out from its feet, a finial
// on its crown and a small rosette under it.
Picture ornament_top(double scale)
{
    Picture picture("ornament_top", 400, 72, scale);
    Layer ink = picture.layer(), paper = picture.layer(), shade = picture.layer();
    const Point crown{200, 36};
    stroke(ink, arc({200, 64}, 86, 46, 0, pi), swelling(0.8, 1.7));
    stroke(ink, arc({200, 64}, 74, 36, 0.08, pi - 0.08), 0.55);
    stroke(shade, arc({200, 64}, 80, 41, 0.05, pi - 0.05), 1.8);
    stroke(ink, {{28, 64.5}, {372, 64.5}}, [](double t) { return 0.45 + 1.0 * std::sin(pi * t); });
    stroke(ink, {{70, 68.5}, {330, 68.5}}, 0.4);
    for (int side : {-1, 1}) {
        const auto place = [&](const Path &path) { return side > 0 ? path : mirrored(path, 200); };
        // A scroll leaving the foot of the arch along the rule and curling up.
        const Path tail = cubic({288, 63}, {314, 60}, {338, 56}, {339, 40}, 32);
        const Path curl = spiral({329, 40}, 10, 2.4, 0, 2 * pi * 1.1, 64);
        stroke(ink, place(join(tail, curl)), tapering(1.5, 0.6));
        stroke(ink, place(cubic({300, 62}, {330, 60}, {352, 56}, {362, 48}, 24)), tapering(0.9, 0.35));
        disc(ink, place({{364.5, 46}})[0], 1.6);
        fill(ink, place(leaf({300, 58}, {318, 50}, 3.0)));
        fill(ink, place(leaf({296, 46}, {306, 30}, 2.6)));
        fill(ink, place(diamond({378, 64.5}, 4.5, 3.2)));
        disc(ink, place({{388, 64.5}})[0], 1.4);
        disc(ink, place({{238, 46}})[0], 1.2);
    }
    fill(ink, leaf({200, 19}, {200, 1.2}, 3.6));
    fill(ink, leaf({196, 19}, {184, 11}, 2.0));
    fill(ink, leaf({204, 19}, {216, 11}, 2.0));
    rosette(ink, paper, {crown.x, 47}, 11, 8, 2.4);
    picture.paint(shade, 2.0 / 3);
    picture.paint(ink, 0.0);
    picture.paint(paper, 1.0);
    return picture;
}

// Two mirrored scrolls from a central lozenge, each a wave that ends in a
// spiral, with smaller curls and leaves on its crests.
Picture ornament_middle(double scale)
{
    Picture picture("ornament_middle", 400, 82, scale);
    Layer ink = picture.layer(), paper = picture.layer(), shade = picture.layer();
    fill(ink, diamond({200, 41}, 9, 15));
    fill(paper, diamond({200, 41}, 5, 9.5));
    disc(ink, {200, 41}, 2.2);
    for (int side : {-1, 1}) {
        const auto place = [&](const Path &path) { return side > 0 ? path : mirrored(path, 200); };
        const Path wave = cubic({210, 41}, {238, 8}, {268, 74}, {300, 46}, 48);
        const Path curl = spiral({314, 44}, 14, 2.6, pi + 0.15, pi + 0.15 - 2 * pi * 1.3, 72);
        stroke(ink, place(join(wave, curl)),
               [](double t) { return 0.7 + 1.3 * std::sin(pi * std::min(1.0, t * 1.2)); });
        stroke(shade, place(cubic({214, 46}, {240, 18}, {266, 78}, {296, 52}, 40)), 1.1);
        // A small curl rising from the first crest, one falling from the trough.
        stroke(ink,
               place(join(cubic({232, 27}, {240, 16}, {252, 12}, {262, 16}, 20),
                          spiral({258, 22}, 6.5, 1.6, pi / 2 - 0.6, pi / 2 - 0.6 - 2 * pi, 40))),
               tapering(1.1, 0.45));
        stroke(ink,
               place(join(cubic({268, 58}, {276, 68}, {290, 72}, {300, 68}, 20),
                          spiral({296, 62}, 6.0, 1.5, -pi / 2 + 0.6, -pi / 2 + 0.6 + 2 * pi, 40))),
               tapering(1.1, 0.45));
        fill(ink, place(leaf({222, 30}, {226, 12}, 2.6)));
        fill(ink, place(leaf({284, 64}, {276, 78}, 2.4)));
        stroke(ink, place({{330, 44}, {372, 41}}), tapering(0.9, 0.35));
        fill(ink, place(diamond({378, 41}, 3.6, 2.8)));
        disc(ink, place({{386, 41}})[0], 1.3);
        disc(ink, place({{248, 40}})[0], 1.3);
    }
    picture.paint(shade, 2.0 / 3);
    picture.paint(ink, 0.0);
    picture.paint(paper, 1.0);
    return picture;
}

// A tapered rule with fine lines above and below, broken by a rosette.
Picture ornament_lower(double scale)
{
    Picture picture("ornament_lower", 400, 96, scale);
    Layer ink = picture.layer(), paper = picture.layer(), shade = picture.layer();
    const Point centre{200, 48};
    for (int side : {-1, 1}) {
        const auto place = [&](const Path &path) { return side > 0 ? path : mirrored(path, 200); };
        stroke(ink, place({{226, 48.5}, {370, 48.5}}), tapering(1.5, 0.5));
        stroke(ink, place({{232, 42.5}, {330, 42.5}}), tapering(0.5, 0.3));
        stroke(ink, place({{232, 53.5}, {330, 53.5}}), tapering(0.5, 0.3));
        disc(ink, place({{333, 42.5}})[0], 1.1);
        disc(ink, place({{333, 53.5}})[0], 1.1);
        fill(ink, place(diamond({377, 48.5}, 5, 3.4)));
        disc(ink, place({{388, 48.5}})[0], 1.4);
        fill(ink, place(leaf({230, 45}, {246, 34}, 2.4)));
        fill(ink, place(leaf({230, 51}, {246, 62}, 2.4)));
    }
    ring(shade, centre, 19, 5);
    rosette(ink, paper, centre, 24, 8, 3.6);
    for (int i = 0; i < 8; ++i) disc(ink, polar(centre, 15.5, 15.5, pi / 2 + pi / 8 + pi * i / 4), 1.3);
    fill(ink, leaf({200, 23}, {200, 8}, 3.0));
    fill(ink, leaf({200, 73}, {200, 88}, 3.0));
    picture.paint(shade, 2.0 / 3);
    picture.paint(ink, 0.0);
    picture.paint(paper, 1.0);
    return picture;
}

} // namespace art
