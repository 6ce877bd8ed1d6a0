// The curves of the built-in artwork, as polylines fine enough that their
// facets stay below a pixel at the scales the page is drawn at.
#include "geometry.h"

#include <algorithm>

namespace art {

// Gives steps + 1 points, both ends included: 0 to pi / 2 in 2 steps gives 0, pi / 4 and pi / 2.
// steps must be at least 1, as it divides.
Path arc(Point c, double rx, double ry, double from, double to, int steps)
{
    Path path;
    for (int i = 0; i <= steps; ++i) path.push_back(polar(c, rx, ry, from + (to - from) * i / steps));
    return path;
}

Path cubic(Point p0, Point p1, Point p2, Point p3, int steps)
{
    Path path;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps, u = 1 - t;
        path.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
    }
    return path;
}

Path spiral(Point c, double r0, double r1, double a0, double a1, int steps)
{
    Path path;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        // The radius shrinks by an equal factor at each step, not an equal amount: from 16 to 1 it
        // is 4 halfway. Neither radius may be zero.
        const double r = r0 * std::pow(r1 / r0, t);
        path.push_back(polar(c, r, r, a0 + (a1 - a0) * t));
    }
    return path;
}

Path join(Path a, const Path &b)
{
    // The first point of b is dropped without being compared, so the two paths must really meet.
    // If either is empty, nothing is dropped.
    a.insert(a.end(), b.begin() + (a.empty() || b.empty() ? 0 : 1), b.end());
    return a;
}

Path mirrored(const Path &path, double axis_x)
{
    Path out;
    for (Point p : path) out.push_back({2 * axis_x - p.x, p.y});
    return out;
}

namespace {

// The outline of a shape along base..tip whose half-width at t (0 at the
// base, 1 at the tip) is width(t).
template <typename Width> Path along_axis(Point base, Point tip, Width width)
{
    const Point axis = tip - base;
    // The unit normal to the axis. Base and tip must differ, or this divides by zero.
    const Point across = Point{-axis.y, axis.x} * (1 / length(axis));
    Path left, right;
    const int steps = 24;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const double w = width(t);
        const Point on_axis = lerp(base, tip, t);
        left.push_back(on_axis + across * w);
        right.push_back(on_axis - across * w);
    }
    Path outline = left;
    // The right side goes in backwards, so that the outline runs up one side and down the other
    // without crossing over at the tip.
    outline.insert(outline.end(), right.rbegin(), right.rend());
    return outline;
}

} // namespace

Path leaf(Point base, Point tip, double half_width, double fullness)
{
    // The sine peaks where t to the power fullness is 1/2: near t = 0.4 for a fullness of 0.75, in
    // the middle for 1.
    return along_axis(base, tip,
                      [=](double t) { return half_width * std::pow(std::sin(pi * std::pow(t, fullness)), 0.9); });
}

Path spike(Point base, Point tip, double half_width)
{
    return along_axis(base, tip, [=](double t) {
        // The foot opens to full width at t = 0.2, just where the second factor begins to fall; at
        // t = 0.6 that factor is 0.5 to the power 1.4, about 0.38.
        const double foot = std::sqrt(std::min(1.0, t / 0.2));
        return half_width * foot * std::pow(std::min(1.0, (1 - t) / 0.8), 1.4);
    });
}

Path diamond(Point c, double half_width, double half_height)
{
    return {{c.x, c.y - half_height}, {c.x + half_width, c.y}, {c.x, c.y + half_height}, {c.x - half_width, c.y}};
}

Profile swelling(double ends, double middle)
{
    return [=](double t) { return ends + (middle - ends) * std::sin(pi * t); };
}

Profile tapering(double from, double to)
{
    return [=](double t) { return from + (to - from) * t; };
}

} // namespace art
