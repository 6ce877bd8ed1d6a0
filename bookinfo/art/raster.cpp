// Coverage layers, pictures and the shapes drawn into them.
#include "raster.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace art {

// Shapes reach a layer as a bounding box and a signed distance function, which Layer::add turns
// into coverage pixel by pixel. Picture::paint then blends a finished layer into the picture, so
// the order of paint calls decides what lies on top. A layer must come from the layer() of the
// picture it is painted on, because paint reads it over the picture's own width and height.
// Picture::level quantizes the result, and depth2_record packs those levels.
Layer::Layer(int width, int height, Placement placement)
    : width_(width), height_(height), placement_(placement), cover_(std::size_t(width) * std::size_t(height), 0.0)
{
}

void Layer::add(double x0, double y0, double x1, double y1, const std::function<double(Point)> &sdf)
{
    const Placement &p = placement_;
    const double s = p.scale;
    // The box grows by a pixel on each side so that the soft edge, half a pixel wide outside the
    // shape, is not cut off; clamping drops what lies beyond the layer.
    const int ix0 = std::max(0, int(std::floor(x0 * s + p.offset_x - 1)));
    const int iy0 = std::max(0, int(std::floor(y0 * s + p.offset_y - 1)));
    const int ix1 = std::min(width_ - 1, int(std::ceil(x1 * s + p.offset_x + 1)));
    const int iy1 = std::min(height_ - 1, int(std::ceil(y1 * s + p.offset_y + 1)));
    for (int y = iy0; y <= iy1; ++y)
        for (int x = ix0; x <= ix1; ++x) {
            const Point centre{(x + 0.5 - p.offset_x) / s, (y + 0.5 - p.offset_y) / s};
            // The distance comes in drawing units and is scaled to pixels first: -0.1 at scale 2
            // is -0.2 pixels, a coverage of 0.7.
            const double c = std::clamp(0.5 - sdf(centre) * s, 0.0, 1.0);
            double &cell = cover_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
            cell = std::max(cell, c);
        }
}

// The offsets and the buffer size use the rounded width and height, so those members must stay
// declared before placement_ and gray_. A width of 120 at scale 1.33 is 159.6, rounded to 160, and
// the drawing shifts right by 0.2.
Picture::Picture(std::string picture_name, double design_width, double design_height, double scale)
    : name(std::move(picture_name)), width(int(std::lround(design_width * scale))),
      height(int(std::lround(design_height * scale))), placement_{scale, (width - design_width * scale) / 2,
                                                                  (height - design_height * scale) / 2},
      gray_(std::size_t(width) * std::size_t(height), 1.0)
{
}

void Picture::paint(const Layer &layer, double gray)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double &cell = gray_[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            const double c = layer.at(x, y);
            cell = cell * (1 - c) + gray * c;
        }
}

int Picture::level(int x, int y) const
{
    // Rounds to the nearest step: 1/3 gives 1, 2/3 gives 2, and 0.5 becomes 1.5 and rounds up to
    // 2.
    return std::clamp(int(std::lround(gray_[std::size_t(y) * std::size_t(width) + std::size_t(x)] * 3)), 0, 3);
}

// Rounds up to whole bytes: 5 pixels take 2.
int depth2_scanline(int width) { return (width + 3) / 4; }

std::vector<std::uint8_t> depth2_record(const Picture &picture)
{
    const int scanline = depth2_scanline(picture.width);
    // The zero fill matters, as pixels are ORed in below and unused bits at a row's end stay 0.
    std::vector<std::uint8_t> bytes(8 + std::size_t(scanline) * std::size_t(picture.height), 0);
    const int header[4] = {picture.width, picture.height, 2, scanline};
    // Each field keeps 16 bits, so sizes must stay below 65536; 600 is stored as 0x58, 0x02.
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[2 * i] = std::uint8_t(header[i] & 0xff);
        bytes[2 * i + 1] = std::uint8_t(header[i] >> 8);
    }
    // Pixel 5 of a row goes to byte 1, shifted left by 4.
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            bytes[8 + std::size_t(y) * std::size_t(scanline) + std::size_t(x / 4)] |=
                std::uint8_t(picture.level(x, y) << (6 - 2 * (x % 4)));
    return bytes;
}

namespace {

double segment_distance(Point p, Point a, Point b, double &along)
{
    const Point ab = b - a;
    const double span = dot(ab, ab);
    // A segment of no length counts as its point a, which avoids dividing by zero.
    along = span > 0 ? std::clamp(dot(p - a, ab) / span, 0.0, 1.0) : 0.0;
    return length(p - (a + ab * along));
}

} // namespace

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

// The profile is sampled at the path's points only, by distance travelled, and the half-width runs
// linearly between them: points at lengths 0, 3 and 10 ask for 0, 0.3 and 1. A curved profile
// therefore needs a finely divided path.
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

void fill(Layer &layer, const std::vector<Path> &outlines)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    bool any = false;
    for (const Path &outline : outlines) any = any || outline.size() > 2;
    if (!any) return;
    for (const Path &outline : outlines)
        for (Point p : outline) {
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
        }
    // Capturing by reference is enough because add calls the function before it returns and does
    // not keep it.
    layer.add(x0, y0, x1, y1, [&outlines](Point p) {
        double nearest = 1e9;
        bool inside = false;
        // Starting j at the last point closes the outline without repeating its first point.
        for (const Path &outline : outlines)
            for (std::size_t i = 0, j = outline.size() - 1; !outline.empty() && i < outline.size(); j = i++) {
                const Point a = outline[j], b = outline[i];
                double along = 0;
                nearest = std::min(nearest, segment_distance(p, a, b, along));
                // Each edge crossed to the right of p flips inside. The strict comparisons count a
                // shared corner once and skip level edges, which would divide by zero.
                if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
            }
        return inside ? -nearest : nearest;
    });
}

void fill(Layer &layer, const Path &outline) { fill(layer, std::vector<Path>{outline}); }

void rounded_box(Layer &layer, double x0, double y0, double x1, double y1, double r)
{
    layer.add(x0, y0, x1, y1, [=](Point p) {
        // qx and qy measure how far p lies beyond the box shrunk by r, so r may be at most half
        // the shorter side. For a 10 by 10 box with r = 2, the middle of the right edge gives 2 -
        // 2 = 0, and the square corner 2.83 - 2 = 0.83, outside.
        const double qx = std::abs(p.x - (x0 + x1) / 2) - ((x1 - x0) / 2 - r);
        const double qy = std::abs(p.y - (y0 + y1) / 2) - ((y1 - y0) / 2 - r);
        return length({std::max(qx, 0.0), std::max(qy, 0.0)}) + std::min(std::max(qx, qy), 0.0) - r;
    });
}

} // namespace art
