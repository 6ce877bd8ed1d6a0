// inkview-svg-render BOX_WIDTH BOX_HEIGHT: renders the SVG document on its
// standard input with librsvg into a cairo surface of the size the cover
// will be shown at, over white, turns it to gray with the project's
// weights, and writes the answer that services/pictures/svg_render.h
// describes on its standard output. It checks the document first
// (svg_check.h); the library has scanned it and set the limits on this
// process's time and memory before starting it;
// it waits for the answer only so long, and takes nothing but an answer of
// the size it asked for.
//
// Text in the document is drawn with the font table's files alone
// (font_table.h, in INKVIEW_FONT_DIR when that is set, as the library
// reads them): librsvg lays text out with pango, which finds faces through
// fontconfig, and the configuration made current here, before librsvg is
// first used, holds those files and a few aliases, and nothing of the
// system's configuration, the fonts installed or the user's folders. Every
// file of the table is there, fallbacks too, so that a title in Thai,
// Chinese or symbols finds the faces the library would draw it with. They
// are scanned at each start, with no cache: about 2.5 ms per cover on a
// desktop machine, and a cover with text starts sooner than it did with
// the system's configuration and caches.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include "helpers/gray.h"
#include "services/pictures/fit.h"
#include "services/pictures/helper_answer.h"
#include "services/pictures/svg_render.h"
#include "services/pictures/svg_render/svg_check.h"
#include "text/font_files.h"

namespace {

using inkview::services::fit_size;
using inkview::services::max_picture_pixels;
using inkview::services::min_cover_side;
using inkview::services::Size;

struct GObjectUnref {
    void operator()(RsvgHandle *handle) const { g_object_unref(handle); }
};
struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t *cairo) const { cairo_destroy(cairo); }
};
struct FontConfigDestroy {
    void operator()(FcConfig *config) const { FcConfigDestroy(config); }
};

// The generic families that SVG names, on the table's faces; every other
// family that no file has ends on the library's default font, as an
// unknown font name does in the library.
constexpr char font_aliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same"><family>serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>sans</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <alias binding="same"><family>cursive</family><prefer><family>Dancing Script</family></prefer></alias>
  <alias binding="same"><family>fantasy</family><prefer><family>DejaVu Sans</family></prefer></alias>
  <match target="pattern"><edit name="family" mode="append_last"><string>DejaVu Sans</string></edit></match>
</fontconfig>
)";

// Makes fontconfig's current configuration one that has the font table's
// files (in font_dir; empty: the Debian packages' folders) and nothing
// else, before pango first asks for it; false when it cannot be made. A
// file that is missing is left out: the library does not start without
// every one, so this is only a helper run by hand.
bool pin_fonts(const std::string &font_dir)
{
    std::unique_ptr<FcConfig, FontConfigDestroy> config(FcConfigCreate());
    if (!config) return false;
    if (!FcConfigParseAndLoadFromMemory(config.get(), reinterpret_cast<const FcChar8 *>(font_aliases), FcTrue))
        return false;
    // No font folders: an empty system set, the table's files as the
    // program's own.
    if (!FcConfigBuildFonts(config.get())) return false;
    for (const std::string &file : inkview::font_files(font_dir))
        FcConfigAppFontAddFile(config.get(), reinterpret_cast<const FcChar8 *>(file.c_str()));
    // The current configuration holds its own reference.
    return FcConfigSetCurrent(config.get());
}

// The document's own size in pixels when its width and height say it, else
// the proportions of its view box; nothing when it has neither.
struct NaturalSize {
    double width;
    double height;
    bool in_pixels;
};

std::optional<NaturalSize> natural_size(RsvgHandle *handle)
{
    double width = 0, height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return NaturalSize{width, height, true};
    gboolean has_width = FALSE, has_height = FALSE, has_view_box = FALSE;
    RsvgLength w, h;
    RsvgRectangle view_box;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_view_box, &view_box);
    if (has_view_box) return NaturalSize{view_box.width, view_box.height, false};
    return std::nullopt;
}

// The rendered size: fit into the box, except that a document whose own
// pixel size is below the smallest cover is drawn at that size, to count as
// the tiny picture it is.
std::optional<Size> render_size(const NaturalSize &natural, std::size_t fit_width, std::size_t fit_height)
{
    constexpr double largest = 1 << 24;
    if (!(natural.width > 0 && natural.height > 0 && natural.width < largest && natural.height < largest))
        return std::nullopt;
    const auto width = static_cast<std::size_t>(std::max(1.0, std::round(natural.width)));
    const auto height = static_cast<std::size_t>(std::max(1.0, std::round(natural.height)));
    if (natural.in_pixels && (width < min_cover_side || height < min_cover_side) && width <= fit_width &&
        height <= fit_height)
        return Size{width, height};
    const Size size = fit_size(width, height, fit_width, fit_height);
    if (size.width == 0 || std::uint64_t{size.width} * size.height > max_picture_pixels) return std::nullopt;
    return size;
}

struct Gray {
    Size size;
    std::vector<std::uint8_t> pixels;
};

std::optional<Gray> surface_to_gray(cairo_surface_t *surface, Size size)
{
    cairo_surface_flush(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!data || stride <= 0) return std::nullopt;
    Gray image{size, std::vector<std::uint8_t>(size.width * size.height)};
    for (std::size_t y = 0; y < size.height; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(data + y * static_cast<std::size_t>(stride));
        for (std::size_t x = 0; x < size.width; ++x) {
            // Opaque after the white ground: premultiplied equals plain.
            const std::uint32_t pixel = row[x];
            image.pixels[y * size.width + x] = gray::gray_of((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return image;
}

// The surfaces that cairo and librsvg allocate while drawing: the cover's
// own, and one for each pattern tile, at the size the tile has on the
// cover. Each is checked against this before anything is drawn, so that a
// 12000 x 12000 tile is refused at once rather than drawn into hundreds
// of megabytes; the helper's address space holds the rest.
constexpr double max_surface_bytes = double(std::size_t{64} << 20);

bool within_budget(double width, double height) { return width * height * 4 <= max_surface_bytes; }

// Whether every surface fits the budget once the document is scaled from
// its natural size to the cover's. A tile that is a share of the box it
// fills is taken at that share of the whole document.
bool surfaces_fit(const inkview::services::SvgCosts &costs, const NaturalSize &natural, Size size)
{
    if (!within_budget(static_cast<double>(size.width), static_cast<double>(size.height))) return false;
    const double scale_x = static_cast<double>(size.width) / natural.width;
    const double scale_y = static_cast<double>(size.height) / natural.height;
    for (const auto &tile : costs.patterns) {
        const double width = tile.width * scale_x * (tile.shares ? natural.width : 1);
        const double height = tile.height * scale_y * (tile.shares ? natural.height : 1);
        if (!within_budget(width, height)) return false;
    }
    return true;
}

std::optional<Gray> render(const std::vector<std::uint8_t> &bytes, const inkview::services::SvgCosts &costs,
                           std::size_t fit_width, std::size_t fit_height)
{
    GError *failure = nullptr;
    const std::unique_ptr<RsvgHandle, GObjectUnref> handle(
        rsvg_handle_new_from_data(bytes.data(), bytes.size(), &failure));
    const std::unique_ptr<GError, GErrorFree> error(failure);
    if (!handle) return std::nullopt;
    const auto natural = natural_size(handle.get());
    const auto size = natural ? render_size(*natural, fit_width, fit_height) : std::nullopt;
    if (!size || !surfaces_fit(costs, *natural, *size)) return std::nullopt;
    const std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(size->width), static_cast<int>(size->height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    const std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
    cairo_paint(cairo.get());
    const RsvgRectangle viewport{0, 0, static_cast<double>(size->width), static_cast<double>(size->height)};
    GError *render_failure = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cairo.get(), &viewport, &render_failure);
    const std::unique_ptr<GError, GErrorFree> render_error(render_failure);
    if (!drawn || cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return surface_to_gray(surface.get(), *size);
}

int answer(int argc, char **argv)
{
    const auto box = inkview::services::box_of(argc, argv);
    if (!box) return inkview::services::svg_bad_call;
    const auto document = inkview::services::read_picture();
    if (!document || document->empty()) return inkview::services::svg_not_rendered;
    const auto costs = inkview::services::svg_renderable(*document);
    if (!costs) return inkview::services::svg_not_rendered;
    const char *font_dir = std::getenv("INKVIEW_FONT_DIR");
    if (!pin_fonts(font_dir ? font_dir : "")) return inkview::services::svg_not_rendered;
    const auto image = render(*document, *costs, box->width, box->height);
    if (!image) return inkview::services::svg_not_rendered;
    return inkview::services::write_answer(image->size, image->pixels) ? 0 : inkview::services::svg_not_rendered;
}

} // namespace

int main(int argc, char **argv)
{
    try {
        return answer(argc, argv);
    } catch (...) {
        // Out of memory under the library's limit, most likely.
        return inkview::services::svg_not_rendered;
    }
}
