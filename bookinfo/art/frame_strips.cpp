// The frame's strips: along a rule with a hairline behind it, a run of
// tall spikes, each with a leaf on either side of its foot, and a bead
// between each two. Drawn directly in pixels: the strip's thickness n sets
// its proportions (n / 16 of the 16-pixel strip's) and its period, n
// pixels, a whole number, so that every spike stands on a pixel centre and
// all of them look alike at any scale; the rules lie on pixel centres too.
#include <algorithm>
#include <cmath>

#include "pictures.h"

namespace art {

namespace {

// Along a strip drawn for the top edge: place(along, across) turns the
// pair into the picture's x and y; f is the strip's proportion.
template <typename Place>
void frame_run(Layer &ink, double f, int period, double start, double span, int units, Place place)
{
    const double rule = std::floor(11.5 * f) + 0.5, hairline = std::floor(14.5 * f) + 0.5;
    stroke(ink, {place(start - f, rule), place(start + span + f, rule)}, 0.6 * f);
    stroke(ink, {place(start - f, hairline), place(start + span + f, hairline)}, 0.5 * f);
    // The run is centred on the strip: each spike on the pixel centre
    // nearest the middle of its period (the one before it when the period
    // is even, which the leftover room then makes up at the start).
    const int spare = int(span) - units * period;
    const int lead = period % 2 == 0 ? (spare + 1) / 2 : spare / 2;
    const int middle = (period - 1) / 2; // the pixel, counted from the period's start
    const double first = start + lead + middle + 0.5;
    for (int k = 0; k < units; ++k) {
        const double at = first + k * period;
        fill(ink, spike(place(at, rule), place(at, 0.4 * f), 2.6 * f));
        // Two small leaves spring from the foot of each tall point.
        for (double side : {-1.0, 1.0})
            fill(ink, leaf(place(at + side * 1.2 * f, 10.8 * f), place(at + side * 5.4 * f, 6.2 * f), 1.15 * f));
        // Beads sit between points only, not against the strip's ends.
        if (k + 1 < units) disc(ink, place(at + period / 2.0, 8.6 * f), 1.15 * f);
    }
}

// The frame's corner flower: four round petals, four dots between them and
// a ring.
void corner_rosette(Layer &ink, Layer &paper, Point c, double f)
{
    for (int i = 0; i < 4; ++i) {
        disc(ink, polar(c, 3.3 * f, 3.3 * f, pi / 2 * i), 2.2 * f);
        disc(ink, polar(c, 5.2 * f, 5.2 * f, pi / 4 + pi / 2 * i), 0.9 * f);
    }
    disc(paper, c, 1.1 * f);
    // The ring reaches as near the strip's end at every scale, less than
    // half a pixel, so that it closes the frame's corner.
    ring(ink, c, 7.1 * f + (0.45 * f - 0.45), 0.9 * f);
}

} // namespace

Picture frame_top(int thickness, int length)
{
    Picture picture("frame_top", length, thickness);
    Layer ink = picture.layer();
    const double f = thickness / 16.0;
    // Half a period of bare rule at least, at each end together.
    const int units = std::max(1, (length - thickness / 2) / thickness);
    frame_run(ink, f, thickness, 0, length, units, [](double along, double across) { return Point{along, across}; });
    picture.paint(ink, 0.0);
    return picture;
}

Picture frame_side(int thickness, int length)
{
    Picture picture("frame_side", thickness, length);
    Layer ink = picture.layer(), paper = picture.layer();
    const double f = thickness / 16.0;
    // A flower in a square at each end; the points run between them.
    const int span = length - 2 * thickness;
    const int units = std::max(1, span / thickness);
    frame_run(ink, f, thickness, thickness, span, units, [](double along, double across) {
        return Point{across, along};
    });
    const double middle = thickness / 2.0;
    for (double y : {middle, length - middle}) corner_rosette(ink, paper, {middle, y}, f);
    picture.paint(ink, 0.0);
    picture.paint(paper, 1.0);
    return picture;
}

} // namespace art
