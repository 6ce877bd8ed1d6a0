// Plane geometry for the built-in artwork: points, paths (polylines) and
// the curves the drawings are made of, in the drawing's own units (pixels
// of the 600 x 800 page).
#pragma once

#include <cmath>
#include <functional>
#include <vector>

namespace art {

inline constexpr double pi = 3.14159265358979323846;

struct Point {
    double x, y;
};

inline Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
inline Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
inline Point operator*(Point a, double s) { return {a.x * s, a.y * s}; }
inline double dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
inline double length(Point a) { return std::sqrt(dot(a, a)); }
inline Point lerp(Point a, Point b, double t) { return a + (b - a) * t; }

// Angles count anticlockwise on the screen (y grows downwards).
inline Point polar(Point centre, double radius_x, double radius_y, double angle)
{
    return {centre.x + radius_x * std::cos(angle), centre.y - radius_y * std::sin(angle)};
}

using Path = std::vector<Point>;
using Profile = std::function<double(double)>; // half-width along 0..1

// An elliptic arc about c from angle from to angle to.
Path arc(Point c, double rx, double ry, double from, double to, int steps = 48);
// A cubic Bézier curve.
Path cubic(Point p0, Point p1, Point p2, Point p3, int steps = 48);
// A spiral about c whose radius shrinks from r0 to r1 while the angle runs
// from a0 to a1 (anticlockwise when a1 > a0).
Path spiral(Point c, double r0, double r1, double a0, double a1, int steps = 64);
// b after a, their shared point once.
Path join(Path a, const Path &b);
// The path mirrored about the vertical line x = axis_x.
Path mirrored(const Path &path, double axis_x);
// A pointed leaf standing on base, its point at tip: both ends sharp, the
// widest part nearer the base.
Path leaf(Point base, Point tip, double half_width, double fullness = 0.75);
// A lozenge centred on c.
Path diamond(Point c, double half_width, double half_height);
// A spike: wide at its foot, its sides hollowing to a sharp point.
Path spike(Point base, Point tip, double half_width);

// Tapers: thick in the middle of a stroke, or from one end to the other.
Profile swelling(double ends, double middle);
Profile tapering(double from, double to);

} // namespace art
