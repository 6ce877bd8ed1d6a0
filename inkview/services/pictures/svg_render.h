// The SVG rendering helper, inkview-svg-render: librsvg and cairo bring
// pango, glib, gdk-pixbuf and libX11 with them, so they live in a program
// of their own that the library starts for each SVG cover, and a process
// that shows no SVG maps none of them. Internal to inkview.
//
// The library starts it with the cover box as its two arguments, the
// document as its standard input and, when the device has a font folder
// of its own, INKVIEW_FONT_DIR as its one environment variable (the
// folder the text of the document is drawn from), and reads the answer on
// its standard output:
//
//   width, height   two 32-bit unsigned numbers in this machine's order
//   pixels          width x height gray bytes, rows top first
//
// with nothing after them. The helper exits with 0 when it answered, with
// svg_not_rendered when the document gives no picture, and with
// svg_bad_call when it was started with arguments it does not take.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace inkview::services {

struct SvgAnswerHeader {
    std::uint32_t width;
    std::uint32_t height;
};

inline constexpr int svg_not_rendered = 1;
inline constexpr int svg_bad_call = 2;

// Where decode_svg looks for the helper, first to last: by default only
// in the library's folder of the program's own tree, and only when no one
// else can write it (support/library_files.h). Tests name places of their
// own, used as they are; naming them also lets the line that says the
// helper is missing be said again. No places: the default one.
void look_for_svg_renderer_in(std::vector<std::filesystem::path> places);

} // namespace inkview::services
