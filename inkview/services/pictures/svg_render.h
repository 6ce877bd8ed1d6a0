// The cover helpers: every cover picture is decoded in a process of its
// own that the library can kill, under limits on its time and memory.
// JPEG, PNG, GIF, BMP and TIFF go to the picture helper,
// inkview-picture-decode; SVG to the rendering helper, inkview-svg-render,
// apart because librsvg and cairo bring pango, glib, gdk-pixbuf and libX11
// with them (about 8 ms of loading at each start), which a process that
// shows no SVG maps none of. Internal to inkview.
//
// The library starts a helper with the cover box as its two arguments, the
// picture as its standard input and, for the SVG helper when the device
// has a font folder of its own, INKVIEW_FONT_DIR as its one environment
// variable (the folder the text of the document is drawn from), and reads
// the answer on its standard output:
//
//   width, height   two 32-bit unsigned numbers in this machine's order
//   pixels          width x height gray bytes, rows top first
//
// with nothing after them. The helper exits with 0 when it answered, with
// svg_not_rendered when the picture gives none, and with svg_bad_call
// when it was started with arguments it does not take. Before exiting
// with svg_not_rendered it may say why in place of a picture: a width of
// 0, a height of at most max_failure_bytes, and that many bytes of text.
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
inline constexpr std::uint32_t max_failure_bytes = 256;

// Where the library looks for each helper, first to last: by default only
// in the library's folder of the program's own tree, and only when no one
// else owns or can write it (support/library_files.h). Tests name places
// of their own, used as they are; naming them also lets the line that says
// the helper is missing be said again. No places: the default one.
void look_for_svg_renderer_in(std::vector<std::filesystem::path> places);
void look_for_picture_decoder_in(std::vector<std::filesystem::path> places);

} // namespace inkview::services
