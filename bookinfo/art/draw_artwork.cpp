// Draws the page's built-in artwork and writes it as constant data.
//
// Each picture is drawn with anti-aliased vector shapes (strokes of varying
// width, filled outlines, discs and rings, all measured by their distance
// to the pixel centre), reduced to the four grays of a depth-2 bitmap and
// written as C++ records: the four 16-bit header fields followed by the
// rows, four pixels a byte, the leftmost in the two high bits, 0 black to
// 3 white.
//
//   draw_artwork OUTPUT.cpp [PREVIEW_DIR]
//
// With a preview folder it also writes each picture, and a mock page that
// places them as the program does, as PNG files to look at.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <png.h>

#include "helpers/owners.h"

namespace {

constexpr double pi = 3.14159265358979323846;

struct Point {
    double x, y;
};

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
double length(Point a) { return std::sqrt(dot(a, a)); }
Point lerp(Point a, Point b, double t) { return a + (b - a) * t; }
Point polar(Point centre, double radius_x, double radius_y, double angle)
{
    // Angles count anticlockwise on the screen (y grows downwards).
    return {centre.x + radius_x * std::cos(angle), centre.y - radius_y * std::sin(angle)};
}

using Path = std::vector<Point>;
using Profile = std::function<double(double)>; // half-width along 0..1

// --- coverage layers and pictures --------------------------------------------

// How much of each pixel a set of shapes covers, 0 to 1. Shapes of one layer
// unite (the larger coverage wins), so overlapping pieces of one stroke do
// not darken their joints.
class Layer {
public:
    Layer(int width, int height) : width_(width), height_(height), cover_(std::size_t(width) * height, 0.0) {}

    // Adds the shape whose signed distance (negative inside) sdf gives, over
    // the box it lies in. Coverage is read from the distance at the pixel
    // centre: half a pixel outside to half a pixel inside.
    void add(double x0, double y0, double x1, double y1, const std::function<double(Point)> &sdf)
    {
        const int ix0 = std::max(0, int(std::floor(x0 - 1))), iy0 = std::max(0, int(std::floor(y0 - 1)));
        const int ix1 = std::min(width_ - 1, int(std::ceil(x1 + 1)));
        const int iy1 = std::min(height_ - 1, int(std::ceil(y1 + 1)));
        for (int y = iy0; y <= iy1; ++y)
            for (int x = ix0; x <= ix1; ++x) {
                const double c = std::clamp(0.5 - sdf({x + 0.5, y + 0.5}), 0.0, 1.0);
                double &cell = cover_[std::size_t(y) * width_ + x];
                cell = std::max(cell, c);
            }
    }

    double at(int x, int y) const { return cover_[std::size_t(y) * width_ + x]; }

private:
    int width_, height_;
    std::vector<double> cover_;
};

// A picture in gray, 0 black to 1 white.
class Picture {
public:
    Picture(const char *name, int width, int height)
        : name(name), width(width), height(height), gray_(std::size_t(width) * height, 1.0)
    {
    }

    Layer layer() const { return Layer(width, height); }

    // Lays a layer over the picture in the given gray.
    void paint(const Layer &layer, double gray)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                double &cell = gray_[std::size_t(y) * width + x];
                const double c = layer.at(x, y);
                cell = cell * (1 - c) + gray * c;
            }
    }

    // The four grays of the device's depth-2 bitmaps.
    int level(int x, int y) const
    {
        return std::clamp(int(std::lround(gray_[std::size_t(y) * width + x] * 3)), 0, 3);
    }

    std::string name;
    int width, height;

private:
    std::vector<double> gray_;
};

// --- shapes ------------------------------------------------------------------

double segment_distance(Point p, Point a, Point b, double &along)
{
    const Point ab = b - a;
    const double span = dot(ab, ab);
    along = span > 0 ? std::clamp(dot(p - a, ab) / span, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * along));
}

void disc(Layer &layer, Point c, double r)
{
    layer.add(c.x - r, c.y - r, c.x + r, c.y + r, [=](Point p) { return length(p - c) - r; });
}

void ring(Layer &layer, Point c, double r, double w)
{
    const double outer = r + w / 2;
    layer.add(c.x - outer, c.y - outer, c.x + outer, c.y + outer,
              [=](Point p) { return std::abs(length(p - c) - r) - w / 2; });
}

// A stroke along a path whose half-width follows the profile from start (0)
// to end (1), with round ends.
void stroke(Layer &layer, const Path &path, const Profile &half_width)
{
    if (path.size() < 2) return;
    std::vector<double> at(path.size(), 0.0);
    for (std::size_t i = 1; i < path.size(); ++i) at[i] = at[i - 1] + length(path[i] - path[i - 1]);
    const double total = at.back() > 0 ? at.back() : 1;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Point a = path[i - 1], b = path[i];
        const double ra = half_width(at[i - 1] / total), rb = half_width(at[i] / total);
        const double r = std::max(ra, rb);
        layer.add(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::max(a.x, b.x) + r, std::max(a.y, b.y) + r,
                  [=](Point p) {
                      double along = 0;
                      const double d = segment_distance(p, a, b, along);
                      return d - (ra + (rb - ra) * along);
                  });
    }
}

void stroke(Layer &layer, const Path &path, double half_width)
{
    stroke(layer, path, [=](double) { return half_width; });
}

// A closed outline, filled (even-odd), edges anti-aliased.
void fill(Layer &layer, const Path &outline)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (Point p : outline) {
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    layer.add(x0, y0, x1, y1, [&outline](Point p) {
        double nearest = 1e9;
        bool inside = false;
        for (std::size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
            const Point a = outline[j], b = outline[i];
            double along = 0;
            nearest = std::min(nearest, segment_distance(p, a, b, along));
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
        }
        return inside ? -nearest : nearest;
    });
}

// --- paths -------------------------------------------------------------------

Path arc(Point c, double rx, double ry, double from, double to, int steps = 48)
{
    Path path;
    for (int i = 0; i <= steps; ++i) path.push_back(polar(c, rx, ry, from + (to - from) * i / steps));
    return path;
}

Path cubic(Point p0, Point p1, Point p2, Point p3, int steps = 48)
{
    Path path;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        path.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    return path;
}

// A spiral about c whose radius shrinks from r0 to r1 while the angle runs
// from a0 to a1 (anticlockwise when a1 > a0).
Path spiral(Point c, double r0, double r1, double a0, double a1, int steps = 64)
{
    Path path;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double r = r0 * std::pow(r1 / r0, t);
        path.push_back(polar(c, r, r, a0 + (a1 - a0) * t));
    }
    return path;
}

Path join(Path a, const Path &b)
{
    a.insert(a.end(), b.begin() + (a.empty() || b.empty() ? 0 : 1), b.end());
    return a;
}

Path mirrored(const Path &path, double axis_x)
{
    Path out;
    for (Point p : path) out.push_back({2 * axis_x - p.x, p.y});
    return out;
}

// A pointed leaf standing on base, its point at tip: both ends sharp, the
// widest part nearer the base.
Path leaf(Point base, Point tip, double half_width, double fullness = 0.75)
{
    const Point axis = tip - base;
    const Point across = Point{-axis.y, axis.x} * (1 / length(axis));
    Path left, right;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double w = half_width * std::pow(std::sin(pi * std::pow(t, fullness)), 0.9);
        const Point on_axis = lerp(base, tip, t);
        left.push_back(on_axis + across * w);
        right.push_back(on_axis - across * w);
    }
    Path outline = left;
    outline.insert(outline.end(), right.rbegin(), right.rend());
    return outline;
}

// A lozenge centred on c.
Path diamond(Point c, double half_width, double half_height)
{
    return {{c.x, c.y - half_height}, {c.x + half_width, c.y}, {c.x, c.y + half_height}, {c.x - half_width, c.y}};
}

// Tapers: thick in the middle of a stroke, or from one end to the other.
Profile swelling(double ends, double middle)
{
    return [=](double t) { return ends + (middle - ends) * std::sin(pi * t); };
}
Profile tapering(double from, double to)
{
    return [=](double t) { return from + (to - from) * t; };
}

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

// --- the seven pictures (the placeholder in English and French) -----------

// A spike of the frame: wide at its foot, its sides hollowing to a sharp
// point.
Path spike(Point base, Point tip, double half_width)
{
    const Point axis = tip - base;
    const Point across = Point{-axis.y, axis.x} * (1 / length(axis));
    Path left, right;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double foot = std::sqrt(std::min(1.0, t / 0.2));
        const double w = half_width * foot * std::pow(std::min(1.0, (1 - t) / 0.8), 1.4);
        left.push_back(lerp(base, tip, t) + across * w);
        right.push_back(lerp(base, tip, t) - across * w);
    }
    Path outline = left;
    outline.insert(outline.end(), right.rbegin(), right.rend());
    return outline;
}

// The frame's corner flower: four round petals, four dots between them and
// a ring, small enough for the 16-pixel strips.
void corner_rosette(Layer &ink, Layer &paper, Point c)
{
    for (int i = 0; i < 4; ++i) {
        disc(ink, polar(c, 3.3, 3.3, pi / 2 * i), 2.2);
        disc(ink, polar(c, 5.2, 5.2, pi / 4 + pi / 2 * i), 0.9);
    }
    disc(paper, c, 1.1);
    ring(ink, c, 7.1, 0.9);
}

// Along a strip: in each period a tall spike with a leaf on either side of
// its foot, and a bead, standing on a rule with a hairline behind it. The strip is drawn for the top edge;
// across() turns its (along, across) pairs into the picture's x and y.
template <typename Place> void frame_run(Layer &ink, double start, double span, int units, Place place)
{
    stroke(ink, {place(start - 1, 11.5), place(start + span + 1, 11.5)}, 0.6);
    stroke(ink, {place(start - 1, 14.5), place(start + span + 1, 14.5)}, 0.5);
    // Points on pixel centres stay crisp; the run is centred on the strip.
    constexpr double period = 16;
    const double first = start + std::floor((span - units * period) / 2) + period / 2 - 0.5;
    for (int k = 0; k < units; ++k) {
        const double at = first + k * period;
        fill(ink, spike(place(at, 11.5), place(at, 0.4), 2.6));
        // Two small leaves spring from the foot of each tall point.
        for (double side : {-1.0, 1.0}) fill(ink, leaf(place(at + side * 1.2, 10.8), place(at + side * 5.4, 6.2), 1.15));
        // Beads sit between points only, not against the strip's ends.
        if (k + 1 < units) disc(ink, place(at + period / 2, 8.6), 1.15);
    }
}

// Points face the top edge.
Picture draw_frame_top()
{
    Picture picture("frame_top", 568, 16);
    Layer ink = picture.layer();
    frame_run(ink, 0, 568, 35, [](double along, double across) { return Point{along, across}; });
    picture.paint(ink, 0.0);
    return picture;
}

// Points face the left edge, between a flower at each end.
Picture draw_frame_side()
{
    Picture picture("frame_side", 16, 800);
    Layer ink = picture.layer(), paper = picture.layer();
    frame_run(ink, 16, 768, 48, [](double along, double across) { return Point{across, along}; });
    for (double y : {8.0, 792.0}) corner_rosette(ink, paper, {8, y});
    picture.paint(ink, 0.0);
    picture.paint(paper, 1.0);
    return picture;
}

// An arch on a tapered rule, scrolls curling out from its feet, a finial
// on its crown and a small rosette under it.
Picture draw_ornament_top()
{
    Picture picture("ornament_top", 400, 72);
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
Picture draw_ornament_middle()
{
    Picture picture("ornament_middle", 400, 82);
    Layer ink = picture.layer(), paper = picture.layer(), shade = picture.layer();
    fill(ink, diamond({200, 41}, 9, 15));
    fill(paper, diamond({200, 41}, 5, 9.5));
    disc(ink, {200, 41}, 2.2);
    for (int side : {-1, 1}) {
        const auto place = [&](const Path &path) { return side > 0 ? path : mirrored(path, 200); };
        const Path wave = cubic({210, 41}, {238, 8}, {268, 74}, {300, 46}, 48);
        const Path curl = spiral({314, 44}, 14, 2.6, pi + 0.15, pi + 0.15 - 2 * pi * 1.3, 72);
        stroke(ink, place(join(wave, curl)), [](double t) { return 0.7 + 1.3 * std::sin(pi * std::min(1.0, t * 1.2)); });
        stroke(shade, place(cubic({214, 46}, {240, 18}, {266, 78}, {296, 52}, 40)), 1.1);
        // A small curl rising from the first crest, one falling from the trough.
        stroke(ink, place(join(cubic({232, 27}, {240, 16}, {252, 12}, {262, 16}, 20),
                               spiral({258, 22}, 6.5, 1.6, pi / 2 - 0.6, pi / 2 - 0.6 - 2 * pi, 40))),
               tapering(1.1, 0.45));
        stroke(ink, place(join(cubic({268, 58}, {276, 68}, {290, 72}, {300, 68}, 20),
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
Picture draw_ornament_lower()
{
    Picture picture("ornament_lower", 400, 96);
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

// Lower-case letters as strokes: x is the left edge, base the baseline;
// pen is the stroke's half width. Ascenders and the descender reach half
// the x-height beyond it.
struct Letters {
    Layer &layer;
    double x_height, width, pen;
    double spacing = 0.3; // the gap between letters, as a share of width

    double advance(char c) const
    {
        switch (c) {
        case 'r': return width * 0.72;
        case 't': return width * 0.66;
        case ' ': return width * 0.7;
        default: return width;
        }
    }

    void draw(char c, double x, double base) const
    {
        const double top = base - x_height, h = pen, w = advance(c);
        const double ascender = base - x_height * 1.45, descender = base + x_height * 0.45;
        const Point middle{x + w / 2, base - x_height / 2};
        const double rx = w / 2 - h, ry = x_height / 2 - h;
        const auto bowl = [&] { stroke(layer, arc(middle, rx, ry, 0, 2 * pi, 64), h); };
        switch (c) {
        case 'o': bowl(); break;
        case 'c': stroke(layer, arc(middle, rx, ry, pi / 4, 2 * pi - pi / 4, 48), h); break;
        case 'e':
            stroke(layer, {{x + h, middle.y}, {x + w - h, middle.y}}, h);
            stroke(layer, arc(middle, rx, ry, 0, 2 * pi - pi / 4, 56), h);
            break;
        case 'v': stroke(layer, {{x + h * 0.6, top + h * 0.5}, {x + w / 2, base - h * 0.5}, {x + w - h * 0.6, top + h * 0.5}}, h); break;
        case 'n':
        {
            stroke(layer, {{x + h, top}, {x + h, base - h * 0.5}}, h);
            Path arch = arc({x + w / 2, top + rx + h}, rx, rx, pi, 0, 32);
            arch.push_back({x + w - h, base - h * 0.5});
            stroke(layer, arch, h);
        }
            break;
        case 'u':
        {
            // n turned upside down.
            Path cup{{x + h, top + h * 0.5}};
            const Path bottom = arc({x + w / 2, base - rx - h}, rx, rx, pi, 2 * pi, 32);
            cup.insert(cup.end(), bottom.begin(), bottom.end());
            stroke(layer, cup, h);
            stroke(layer, {{x + w - h, top}, {x + w - h, base - h * 0.5}}, h);
        }
            break;
        case 'r':
            stroke(layer, {{x + h, top}, {x + h, base - h * 0.5}}, h);
            stroke(layer, arc({x + h + (w - 2 * h) * 0.9, top + x_height * 0.5}, (w - 2 * h) * 0.9,
                              x_height * 0.5 - h, pi, pi / 2 - 0.2, 24),
                   h);
            break;
        case 'a': // the one-storey form: a bowl and a stem on its right
            bowl();
            stroke(layer, {{x + w - h, top}, {x + w - h, base - h * 0.5}}, h);
            break;
        case 'd':
            bowl();
            stroke(layer, {{x + w - h, ascender}, {x + w - h, base - h * 0.5}}, h);
            break;
        case 'p':
            bowl();
            stroke(layer, {{x + h, top}, {x + h, descender}}, h);
            break;
        case 't':
        {
            const double stem = x + w * 0.4;
            Path hook{{stem, ascender + x_height * 0.2}};
            const Path turn = arc({stem + x_height * 0.22, base - x_height * 0.22 - h}, x_height * 0.22, x_height * 0.22, pi,
                                  1.6 * pi, 16);
            hook.insert(hook.end(), turn.begin(), turn.end());
            stroke(layer, hook, h);
            stroke(layer, {{x + h * 0.5, top + h * 0.5}, {x + w - h * 0.5, top + h * 0.5}}, h);
        }
            break;
        case 's':
        {
            // Two half-height bows meeting in the middle, one the other turned half round.
            const double bow_x = w / 2 - h, bow_y = x_height / 4 - h / 2;
            stroke(layer, arc({x + w / 2, top + x_height / 4}, bow_x, bow_y, 0.45, 1.5 * pi, 40), h);
            stroke(layer, arc({x + w / 2, base - x_height / 4}, bow_x, bow_y, pi / 2, -pi + 0.45, 40), h);
        }
            break;
        default: break;
        }
    }

    double measure(const std::string &word) const
    {
        double total = 0;
        for (char c : word) total += advance(c);
        return total + gap() * double(word.size() - 1);
    }
    double gap() const { return width * spacing; }

    void write(const std::string &word, double centre_x, double base) const
    {
        double x = centre_x - measure(word) / 2;
        for (char c : word) {
            draw(c, x, base);
            x += advance(c) + gap();
        }
    }
};

// The placeholder's words, one line each, on the device's screen.
struct ScreenWords {
    const char *name;
    const char *first, *second;
    double x_height, width, pen, spacing;
    double first_base, second_base;
};

// A small reading device, its screen saying that the book has no cover.
Picture draw_placeholder_cover(const ScreenWords &words_shown)
{
    Picture picture(words_shown.name, 120, 160);
    Layer body = picture.layer(), bezel = picture.layer(), glass = picture.layer(), ink = picture.layer();
    const auto rounded = [](Layer &layer, double x0, double y0, double x1, double y1, double r) {
        layer.add(x0, y0, x1, y1, [=](Point p) {
            const double qx = std::abs(p.x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r);
            const double qy = std::abs(p.y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
            return length({std::max(qx, 0.0), std::max(qy, 0.0)}) + std::min(std::max(qx, qy), 0.0) - r;
        });
    };
    rounded(ink, 13, 4, 107, 156, 11);
    rounded(body, 14.6, 5.6, 105.4, 154.4, 9.6);
    rounded(ink, 21, 14, 99, 131, 2);
    rounded(glass, 22.4, 15.4, 97.6, 129.6, 1.2);
    rounded(ink, 46, 137, 74, 148, 5.5);
    rounded(bezel, 47.4, 138.4, 72.6, 146.6, 4.2);
    picture.paint(ink, 0.0);
    picture.paint(body, 1.0 / 3);
    picture.paint(bezel, 2.0 / 3);
    picture.paint(glass, 1.0);

    Layer words = picture.layer(), lines = picture.layer();
    Letters letters{words, words_shown.x_height, words_shown.width, words_shown.pen};
    letters.spacing = words_shown.spacing;
    letters.write(words_shown.first, 60, words_shown.first_base);
    letters.write(words_shown.second, 60, words_shown.second_base);
    for (double y : {28.0, 34.0, 108.0, 114.0}) stroke(lines, {{32, y}, {88, y}}, 0.8);
    stroke(lines, {{32, 40}, {66, 40}}, 0.8);
    stroke(lines, {{32, 120}, {70, 120}}, 0.8);
    picture.paint(lines, 2.0 / 3);
    picture.paint(words, 0.0);
    return picture;
}

// The French words are longer: narrower letters, closer set, keep
// "couverture" inside the screen.
constexpr ScreenWords english_words{"placeholder_cover", "no", "cover", 14, 11, 1.3, 0.3, 64, 86};
constexpr ScreenWords french_words{"placeholder_cover_french", "pas de", "couverture", 11, 6.2, 1.1, 0.22, 63, 88};

// --- output ------------------------------------------------------------------

std::vector<unsigned char> packed_rows(const Picture &picture)
{
    const int scanline = picture.width / 4;
    std::vector<unsigned char> bytes(std::size_t(scanline) * picture.height, 0);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            bytes[std::size_t(y) * scanline + x / 4] |= static_cast<unsigned char>(picture.level(x, y) << (6 - 2 * (x % 4)));
    return bytes;
}

bool write_source(const char *path, const std::vector<Picture> &pictures)
{
    owned::File out(std::fopen(path, "w"));
    if (!out) return false;
    std::fprintf(out.get(), "// Generated by draw_artwork (bookinfo/art/draw_artwork.cpp): edit the drawing, not this.\n"
                            "#include <cstddef>\n\n#include \"bookinfo.h\"\n\nnamespace {\n\n"
                            "template <std::size_t Bytes> struct Artwork {\n    ibitmap header;\n"
                            "    unsigned char rows[Bytes];\n};\n\n");
    for (const Picture &picture : pictures) {
        const std::vector<unsigned char> bytes = packed_rows(picture);
        std::fprintf(out.get(), "constexpr Artwork<%zu> %s_art = {\n    {%d, %d, 2, %d},\n    {", bytes.size(),
                     picture.name.c_str(), picture.width, picture.height, picture.width / 4);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            std::fprintf(out.get(), "%s0x%02x,", i % 16 == 0 ? "\n     " : " ", bytes[i]);
        std::fprintf(out.get(), "\n    }};\n\n");
    }
    std::fprintf(out.get(), "} // namespace\n\n");
    for (const Picture &picture : pictures)
        std::fprintf(out.get(), "const ibitmap &%s = %s_art.header;\n", picture.name.c_str(), picture.name.c_str());
    return std::fflush(out.get()) == 0;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

bool write_png(const std::string &path, int width, int height, const std::vector<unsigned char> &gray)
{
    owned::File out(std::fopen(path.c_str(), "wb"));
    if (!out) return false;
    PngWriter writer;
    writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!writer.png) return false;
    writer.info = png_create_info_struct(writer.png);
    if (!writer.info || setjmp(png_jmpbuf(writer.png))) return false;
    png_init_io(writer.png, out.get());
    png_set_IHDR(writer.png, writer.info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer.png, writer.info);
    for (int y = 0; y < height; ++y)
        png_write_row(writer.png, const_cast<png_bytep>(gray.data() + std::size_t(y) * width));
    png_write_end(writer.png, writer.info);
    return true;
}

// A page of 600 x 800 with the frame and the vignettes where the program
// puts them, to judge how the pieces meet.
struct Mock {
    int width = 600, height = 800;
    std::vector<unsigned char> gray = std::vector<unsigned char>(std::size_t(600) * 800, 255);

    void put(const Picture &picture, int left, int top, bool flip_x = false, bool flip_y = false)
    {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int sx = flip_x ? picture.width - 1 - x : x, sy = flip_y ? picture.height - 1 - y : y;
                const int px = left + x, py = top + y;
                if (px >= 0 && px < width && py >= 0 && py < height)
                    gray[std::size_t(py) * width + px] = static_cast<unsigned char>(picture.level(sx, sy) * 85);
            }
    }
};

bool write_previews(const std::string &folder, const std::vector<Picture> &pictures)
{
    Mock mock;
    for (const Picture &picture : pictures) {
        std::vector<unsigned char> gray;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) gray.push_back(static_cast<unsigned char>(picture.level(x, y) * 85));
        if (!write_png(folder + "/" + picture.name + ".png", picture.width, picture.height, gray)) return false;
        // Four times larger, each pixel a block, to judge the gray steps.
        std::vector<unsigned char> zoomed;
        for (int y = 0; y < picture.height * 4; ++y)
            for (int x = 0; x < picture.width * 4; ++x) zoomed.push_back(gray[std::size_t(y / 4) * picture.width + x / 4]);
        if (!write_png(folder + "/" + picture.name + "-x4.png", picture.width * 4, picture.height * 4, zoomed))
            return false;
    }
    const Picture &top = pictures[0], &side = pictures[1];
    mock.put(side, 0, 0);
    mock.put(top, side.width, 0);
    mock.put(side, mock.width - side.width, 0, true);
    mock.put(top, side.width, mock.height - top.height, false, true);
    mock.put(pictures[2], 100, 20);
    mock.put(pictures[3], 100, 200);
    mock.put(pictures[5], 25, 300);
    mock.put(pictures[4], 100, 480);
    // The top left corner, four times larger, where three strips meet.
    std::vector<unsigned char> corner;
    for (int y = 0; y < 100 * 4; ++y)
        for (int x = 0; x < 160 * 4; ++x) corner.push_back(mock.gray[std::size_t(y / 4) * mock.width + x / 4]);
    return write_png(folder + "/page.png", mock.width, mock.height, mock.gray) &&
           write_png(folder + "/corner-x4.png", 160 * 4, 100 * 4, corner);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: draw_artwork OUTPUT.cpp [PREVIEW_DIR]\n");
        return 2;
    }
    const std::vector<Picture> pictures = {draw_frame_top(),
                                           draw_frame_side(),
                                           draw_ornament_top(),
                                           draw_ornament_middle(),
                                           draw_ornament_lower(),
                                           draw_placeholder_cover(english_words),
                                           draw_placeholder_cover(french_words)};
    if (!write_source(argv[1], pictures)) {
        std::fprintf(stderr, "draw_artwork: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !write_previews(argv[2], pictures)) {
        std::fprintf(stderr, "draw_artwork: cannot write the previews in %s\n", argv[2]);
        return 1;
    }
    return 0;
}
