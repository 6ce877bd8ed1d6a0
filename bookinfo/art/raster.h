// The artwork's rasterizer: anti-aliased shapes (strokes of varying width,
// filled outlines, discs and rings), each measured by its signed distance
// to the pixel centre, gathered in coverage layers, laid over a picture in
// gray and reduced to the four grays of a depth-2 bitmap.
//
// Shapes are given in the drawing's units; a picture drawn at scale s maps
// them to its pixels by p * s plus a centring offset, and measures every
// distance in its own pixels, so that edges stay one pixel soft at every
// scale instead of growing with it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "geometry.h"

namespace art {

// Drawing units to pixels: pixel = drawing * scale + offset.
struct Placement {
    double scale = 1, offset_x = 0, offset_y = 0;
};

// How much of each pixel a set of shapes covers, 0 to 1. Shapes of one
// layer unite (the larger coverage wins), so overlapping pieces of one
// stroke do not darken their joints.
class Layer {
public:
    Layer(int width, int height, Placement placement);

    // Adds the shape whose signed distance (negative inside) sdf gives, over
    // the box it lies in, both in drawing units. Coverage is read from the
    // distance at the pixel centre: half a pixel outside to half a pixel
    // inside.
    void add(double x0, double y0, double x1, double y1, const std::function<double(Point)> &sdf);

    double at(int x, int y) const { return cover_[std::size_t(y) * std::size_t(width_) + std::size_t(x)]; }

private:
    int width_, height_;
    Placement placement_;
    std::vector<double> cover_;
};

// A picture in gray, 0 black to 1 white, drawn for a box of design_width x
// design_height drawing units at a scale: its size in pixels is the box's
// at that scale, rounded, the drawing centred in it.
class Picture {
public:
    Picture(std::string picture_name, double design_width, double design_height, double scale = 1);

    Layer layer() const { return Layer(width, height, placement_); }

    // Lays a layer over the picture in the given gray.
    void paint(const Layer &layer, double gray);

    // The four grays of the device's depth-2 bitmaps, 0 black to 3 white.
    int level(int x, int y) const;

    std::string name;
    int width, height;

private:
    Placement placement_;
    std::vector<double> gray_;
};

// The picture as a depth-2 ibitmap record: its four 16-bit header fields
// (little-endian, as the record lies in memory on the device), then its
// rows, four pixels a byte, the leftmost in the two high bits.
std::vector<std::uint8_t> depth2_record(const Picture &picture);
// Bytes per row of a depth-2 picture width pixels wide.
int depth2_scanline(int width);

void disc(Layer &layer, Point c, double r);
void ring(Layer &layer, Point c, double r, double w);
// A stroke along a path whose half-width follows the profile from start (0)
// to end (1), with round ends.
void stroke(Layer &layer, const Path &path, const Profile &half_width);
void stroke(Layer &layer, const Path &path, double half_width);
// Closed outlines filled together, even-odd (holes inside letters),
// edges anti-aliased.
void fill(Layer &layer, const std::vector<Path> &outlines);
void fill(Layer &layer, const Path &outline);
// A rectangle with rounded corners of radius r.
void rounded_box(Layer &layer, double x0, double y0, double x1, double y1, double r);

} // namespace art
