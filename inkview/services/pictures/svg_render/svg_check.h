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
// their sizes, and all of them together within a budget of pixels. Without
// a base address librsvg loads no file, so other hrefs lead nowhere.
// Internal to inkview.
#pragma once

#include <cstdint>
#include <span>

namespace inkview::services {

bool svg_renderable(std::span<const std::uint8_t> bytes);

} // namespace inkview::services
