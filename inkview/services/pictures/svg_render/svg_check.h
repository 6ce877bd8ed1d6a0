// What of an SVG document can be bounded before librsvg renders it. The
// rendering helper runs this check itself, under the limits on its time and
// memory and within the cover lookup's deadline, so that no document costs
// the reading program more than the scan of every XML document.
//
// librsvg decodes the pictures that an SVG embeds (data: URLs) through
// gdk-pixbuf at their full size, so that a few hundred kilobytes of SVG can
// ask for gigabytes. Our own reading of the document (libxml2, no entity
// substitution, no network) lets through only what can be bounded: no
// declarations in the document type, no XInclude, no style sheet
// processing instructions, no CSS escapes or imports, no start tag crowded
// with attributes; references outside the document only as href
// attributes; embedded pictures only JPEG and PNG, whose headers give
// their sizes, and all of them together within a budget of pixels; the
// sizes of pattern tiles are collected for the renderer to check. Without
// a base address librsvg loads no file, so other hrefs lead nowhere.
// Internal to inkview.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace inkview::services {

// A pattern's tile as the document gives it: in user units, or as a
// share of the box of what it fills (patternUnits="objectBoundingBox",
// the default). librsvg draws each tile into a surface of its own, at the
// size it has on the cover: the renderer checks that size against its
// budget before anything is drawn.
struct PatternTile {
    double width;
    double height;
    bool shares; // of the filled box
};

// What the document holds that costs memory in proportion to its sizes.
struct SvgCosts {
    std::vector<PatternTile> patterns;
};

// The document's costs when it may be rendered; nothing when it may not.
std::optional<SvgCosts> svg_renderable(std::span<const std::uint8_t> bytes);

} // namespace inkview::services
