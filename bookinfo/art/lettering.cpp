// The placeholder's words as outlines: each line shaped by HarfBuzz, each
// glyph's outline decomposed by FreeType into closed polylines (its
// quadratic and cubic pieces cut into short chords).
#include "lettering.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

namespace art {

namespace {

using helpers::Failure;
using helpers::Result;

struct LibraryDone {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDone {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct FontDone {
    void operator()(hb_font_t *font) const { hb_font_destroy(font); }
};
struct BufferDone {
    void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};
using OwnedLibrary = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDone>;
using OwnedFace = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDone>;
using OwnedFont = std::unique_ptr<hb_font_t, FontDone>;
using OwnedBuffer = std::unique_ptr<hb_buffer_t, BufferDone>;

// Outlines are read at this many pixels to the em, in 26.6 units.
constexpr int reading_em = 64;
// Reading pixels per 26.6 unit: an advance of 640 is 10 pixels.
constexpr double unit = 1.0 / 64;

// The text area of the placeholder's screen, between the lines that stand
// for more text above and below.
constexpr double centre_x = 60, widest = 64, largest_em = 17, middle_y = 74;

// The glyph is an index into the face, not a character code, and y grows upwards here, unlike in
// the placeholder.
struct PlacedGlyph {
    unsigned glyph;
    double x, y; // pen position, reading pixels
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;
    double width = 0; // reading pixels
};

// Lays one line out from a pen at 0. An empty text succeeds with no glyphs and width 0; a
// character the face lacks fails the whole line.
Result<ShapedLine> shape(hb_font_t *font, const char *text)
{
    OwnedBuffer buffer(hb_buffer_create());
    hb_buffer_add_utf8(buffer.get(), text, -1, 0, -1);
    // Sets the direction and script from the text just added; hb_shape needs a direction, so this
    // comes between the two.
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font, buffer.get(), nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *info = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t *position = hb_buffer_get_glyph_positions(buffer.get(), &count);
    ShapedLine line;
    for (unsigned i = 0; i < count; ++i) {
        // After shaping, codepoint holds a glyph index, and index 0 is the face's missing-glyph
        // box.
        if (info[i].codepoint == 0)
            return Failure{std::string("the face has no letter for a character of \"") + text + "\""};
        // Offsets shift this glyph alone, while the advance moves the pen for those after it: with
        // advances of 640 and 576 the second glyph starts at 10 and the line is 19 wide.
        line.glyphs.push_back(
            {info[i].codepoint, line.width + position[i].x_offset * unit, position[i].y_offset * unit});
        line.width += position[i].x_advance * unit;
    }
    return line;
}

// Collects a glyph's contours, mapped from the outline's 26.6 reading
// units into the placeholder's.
struct Collector {
    std::vector<Path> contours;
    Point origin;
    double size; // placeholder units per 26.6 unit
    // FreeType hands a curve its control and end points but not its start, so the last point is
    // kept here for the curve callbacks.
    Point last{0, 0};

    // The outline's y grows upwards and the placeholder's downwards, hence the minus.
    Point map(const FT_Vector *v) const { return {origin.x + double(v->x) * size, origin.y - double(v->y) * size}; }
    void to(Point p)
    {
        contours.back().push_back(p);
        last = p;
    }
};

Collector &collector(void *user) { return *static_cast<Collector *>(user); }

// Starts a new contour. FreeType calls this before any segment of a contour, so to() has a contour
// to append to. In all four callbacks a return of 0 lets the decomposition go on.
int move_to(const FT_Vector *to, void *user)
{
    Collector &c = collector(user);
    c.contours.emplace_back();
    c.to(c.map(to));
    return 0;
}

int line_to(const FT_Vector *to, void *user)
{
    collector(user).to(collector(user).map(to));
    return 0;
}

constexpr int chords = 8;

int conic_to(const FT_Vector *control, const FT_Vector *to, void *user)
{
    Collector &c = collector(user);
    // p0 is copied before the loop because each call of to() overwrites last. The loop starts at
    // 1, since p0 already stands in the contour.
    const Point p0 = c.last, p1 = c.map(control), p2 = c.map(to);
    for (int i = 1; i <= chords; ++i) {
        const double t = double(i) / chords, u = 1 - t;
        c.to(p0 * (u * u) + p1 * (2 * u * t) + p2 * (t * t));
    }
    return 0;
}

int cubic_to(const FT_Vector *control1, const FT_Vector *control2, const FT_Vector *to, void *user)
{
    Collector &c = collector(user);
    const Path piece = cubic(c.last, c.map(control1), c.map(control2), c.map(to), chords);
    // piece[0] is the point the contour already ends on, so 8 of the 9 points are added.
    for (std::size_t i = 1; i < piece.size(); ++i) c.to(piece[i]);
    return 0;
}

Result<std::vector<Path>> glyph_outline(FT_Face face, unsigned glyph, Point origin, double size)
{
    // Hinting would bend the shapes to the reading size's pixel grid, though they are scaled
    // afterwards; an embedded bitmap would have no outline to decompose. The next load reuses the
    // face's glyph slot, so the contours are copied out before this returns.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return Failure{"no outline for glyph " + std::to_string(glyph)};
    // The two zeros are shift and delta: coordinates reach the callbacks unchanged, in 26.6 units.
    const FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
    Collector c{{}, origin, size};
    if (FT_Outline_Decompose(&face->glyph->outline, &funcs, &c) != 0)
        return Failure{"glyph " + std::to_string(glyph) + " does not decompose"};
    return c.contours;
}

} // namespace

Result<Lettering> set_words(const char *first_line, const char *second_line, const PinnedFace &pinned)
{
    FT_Library raw_library = nullptr;
    if (FT_Init_FreeType(&raw_library) != 0) return Failure{"FreeType does not start"};
    const OwnedLibrary library(raw_library);
    FT_Face raw_face = nullptr;
    if (FT_New_Face(library.get(), pinned.path, 0, &raw_face) != 0)
        return Failure{std::string(pinned.path) + " (package " + pinned.package + ") cannot be read"};
    const OwnedFace face(raw_face);
    // Must come before the HarfBuzz font is made, which takes its scale from the face's current
    // size; the advances and the outlines then share one scale.
    if (FT_Set_Pixel_Sizes(face.get(), 0, reading_em) != 0) return Failure{"the face has no scalable outlines"};
    // The font holds its own reference to the face. Locals are destroyed in reverse order, font,
    // face, then library, and the library has to go last because closing it also discards its
    // faces.
    const OwnedFont font(hb_ft_font_create_referenced(face.get()));

    Result<ShapedLine> first = shape(font.get(), first_line);
    if (!first) return first.failure();
    Result<ShapedLine> second = shape(font.get(), second_line);
    if (!second) return second.failure();
    const ShapedLine lines[2] = {std::move(*first), std::move(*second)};
    // Both lines take one size, set by the wider: 512 pixels gives an em of 64 * 64 / 512 = 8,
    // while 200 would give 20.48 and is held to 17. The 1.0 keeps two empty lines from dividing by
    // zero.
    const double wider = std::max({lines[0].width, lines[1].width, 1.0});
    // Placeholder units to the em, and per reading pixel.
    const double em = std::min(largest_em, widest * reading_em / wider);
    const double size = em / reading_em;
    // Two lines, their x-height bands centred on the area's middle.
    const double first_base = middle_y - 0.325 * em;
    // With an em of 16 the baselines are 68.8 and 88.8. For an x-height of 0.6 em the bands then
    // reach from 59.2 to 88.8, whose middle is 74.
    const double bases[2] = {first_base, first_base + 1.25 * em};

    Lettering lettering;
    for (int i = 0; i < 2; ++i) {
        const double left = centre_x - lines[i].width * size / 2;
        for (const PlacedGlyph &g : lines[i].glyphs) {
            // The glyph's y offset is subtracted because it points upwards. size turns reading
            // pixels into placeholder units, and size * unit does the same for the outline's 26.6
            // units.
            Result<std::vector<Path>> outline =
                glyph_outline(face.get(), g.glyph, {left + g.x * size, bases[i] - g.y * size}, size * unit);
            if (!outline) return outline.failure();
            lettering.push_back(std::move(*outline));
        }
    }
    return lettering;
}

} // namespace art
