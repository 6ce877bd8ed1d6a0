// Text drawing: each line of a layout (layout_cache.h) placed from its
// side of the box, a justified line's room shared out between its places,
// and the glyphs blended into the screen. A font keeps its last few
// layouts, so drawing a text again (a scroll step) only places the glyphs
// of the lines that show.
#include "text/layout.h"
#include "text/layout_cache.h"

#include <algorithm>
#include <optional>

namespace inkview {

namespace {

// Calls visit(paragraph, lines, span, begin, end, limits) for each line of
// the text in order, with an empty paragraph for an empty line; false stops.
template <typename Visit>
void lay_out(InkFont &font, std::string_view text, int width, int flags, const Hyphenator *hyphenator, Visit visit)
{
    const bool running = (flags & text_running) != 0;
    if (!running) hyphenator = nullptr;
    std::optional<Layout> oversized;
    const Layout &layout = layout_of(font, text, width, running, hyphenator, oversized);
    for (const LaidParagraph &paragraph : layout.paragraphs) {
        const Lines lines(font, paragraph.shaped);
        if (paragraph.spans.empty()) {
            if (!visit(paragraph.shaped, lines, Span{}, paragraph.begin, paragraph.end, layout.limits)) return;
            continue;
        }
        for (const Span &span : paragraph.spans)
            if (!visit(paragraph.shaped, lines, span, paragraph.begin, paragraph.end, layout.limits)) return;
    }
}

// Calls place(glyph, x, baseline) for each glyph of a line drawn from
// `left`; a justified line shares the room left over evenly between its
// places (stretch_places), the room of a place after the last glyph of the
// cluster it follows.
template <typename Place> void place_line(const Paragraph &p, const Lines &lines, const Span &span, long long left,
                                          int baseline, int w, const Limits &limits, Place place)
{
    const std::vector<ShapedGlyph> glyphs = lines.visual(span.begin, span.end, span.hyphen);
    std::vector<std::int32_t> place_of;
    std::int64_t room = 0, count = 0;
    if (span.justified) {
        const StretchPlaces places = stretch_places(p, span.begin, span.end, limits);
        room = room_of(span.width, w);
        count = static_cast<std::int64_t>(places.after.size());
        place_of.assign(span.end - span.begin, -1);
        for (std::size_t i = 0; i < places.after.size(); ++i)
            place_of[places.after[i] - span.begin] = static_cast<std::int32_t>(i);
    }
    std::int64_t pen = static_cast<std::int64_t>(left) * 64;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        place(glyphs[i], pixels(pen + glyphs[i].x_offset), baseline - pixels(glyphs[i].y_offset));
        pen += glyphs[i].advance;
        const std::uint32_t cluster = glyphs[i].cluster;
        if (count == 0 || cluster < span.begin || cluster >= span.end) continue;
        if (i + 1 < glyphs.size() && glyphs[i + 1].cluster == cluster) continue;
        if (const std::int64_t k = place_of[cluster - span.begin]; k >= 0)
            pen += room * (k + 1) / count - room * k / count;
    }
}

long long line_left(const Paragraph &p, const Span &span, long long x, int w, int flags)
{
    const long long room = static_cast<long long>(w) - pixels(span.width);
    if (flags & text_running) return span.justified || !p.right_to_left ? x : x + room;
    if (flags & text_centre) return x + room / 2;
    if (flags & text_right) return x + room;
    return x;
}

void blend_glyph(Screen &screen, const Box &area, const Glyph &glyph, int pen_x, int baseline, std::uint8_t gray)
{
    const long long left = static_cast<long long>(pen_x) + glyph.left;
    const long long top = static_cast<long long>(baseline) - glyph.top;
    const Box box = intersect(box_of(left, top, glyph.width, glyph.rows, screen.bounds()), area);
    for (int y = box.y0; y < box.y1; ++y) {
        const std::uint8_t *coverage =
            glyph.coverage.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(glyph.width);
        std::uint8_t *out = screen.row(y);
        // A picture's own grays, or the text's.
        const std::uint8_t *shade =
            glyph.shade.empty()
                ? nullptr
                : glyph.shade.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(glyph.width);
        for (int x = box.x0; x < box.x1; ++x) {
            const int alpha = coverage[x - left];
            if (alpha == 0) continue;
            const int ink = shade ? shade[x - left] : gray;
            out[x] = static_cast<std::uint8_t>((out[x] * (255 - alpha) + ink * alpha + 127) / 255);
        }
    }
}

} // namespace

std::vector<TextLine> layout_text(InkFont &font, std::string_view text, int width, int flags,
                                  const Hyphenator *hyphenator)
{
    std::vector<TextLine> out;
    const auto visit = [&](const Paragraph &p, const Lines &, const Span &span, std::size_t begin, std::size_t end,
                           const Limits &) {
        if (p.size() == 0)
            out.push_back({begin, end, 0, false, false});
        else
            out.push_back(
                {p.byte_begin[span.begin], p.byte_end[span.end - 1], pixels(span.width), span.justified, span.hyphen});
        return true;
    };
    lay_out(font, text, width, flags, hyphenator, visit);
    return out;
}

int string_width(InkFont &font, std::string_view text)
{
    std::int64_t width = 0;
    for_each_paragraph(text, [&](std::size_t begin, std::size_t end) {
        width += shape_paragraph(font, text, begin, end).before.back();
        return true;
    });
    return pixels(width);
}

int text_height(InkFont &font, std::string_view text, int width, int flags, const Hyphenator *hyphenator)
{
    return static_cast<int>(layout_text(font, text, width, flags, hyphenator).size()) * font.line_height;
}

void draw_text(Screen &screen, InkFont &font, std::uint8_t gray, int x, int y, int w, int h, std::string_view text,
               int flags, const Hyphenator *hyphenator)
{
    const Box area = screen.clipped(x, y, w, h);
    if (area.empty()) return;
    // A line that the box holds whole is cut at the box's sides only: marks
    // that rise above the font's ascent or fall below its descent (Thai tone
    // marks over an upper vowel, in a fallback face) stay whole. A line
    // that the box cuts is cut at its edges.
    const Box columns = screen.clipped(x, -(1LL << 40), w, 1LL << 41);
    const Box *line_area = &area;
    const auto draw = [&](const ShapedGlyph &glyph, int pen_x, int baseline) {
        const Glyph &image = font.rendered(glyph.face, glyph.index);
        if (!image.coverage.empty()) blend_glyph(screen, *line_area, image, pen_x, baseline, gray);
    };
    long long top = y;
    const auto visit = [&](const Paragraph &p, const Lines &lines, const Span &span, std::size_t, std::size_t,
                           const Limits &limits) {
        if (top >= area.y1) return false; // the lines below are not drawn
        if (top + font.line_height > area.y0 && p.size() > 0) {
            line_area = top >= y && top + font.line_height <= y + static_cast<long long>(h) ? &columns : &area;
            const long long left = line_left(p, span, x, w, flags);
            const long long baseline = top + font.ascent;
            if (left > -(1LL << 24) && left < (1LL << 24) && baseline > -(1LL << 24) && baseline < (1LL << 24))
                place_line(p, lines, span, left, static_cast<int>(baseline), w, limits, draw);
        }
        top += font.line_height;
        return true;
    };
    lay_out(font, text, w, flags, hyphenator, visit);
}

std::vector<std::vector<PlacedGlyph>> placed_glyphs(InkFont &font, std::string_view text, int w, int flags,
                                                    const Hyphenator *hyphenator)
{
    std::vector<std::vector<PlacedGlyph>> out;
    int top = 0;
    const auto visit = [&](const Paragraph &p, const Lines &lines, const Span &span, std::size_t, std::size_t,
                           const Limits &limits) {
        std::vector<PlacedGlyph> &line = out.emplace_back();
        const auto place = [&](const ShapedGlyph &glyph, int pen_x, int baseline) {
            line.push_back({p.byte_begin[glyph.cluster], glyph.face, glyph.index, pen_x, baseline});
        };
        if (p.size() > 0)
            place_line(p, lines, span, line_left(p, span, 0, w, flags), top + font.ascent, w, limits, place);
        top += font.line_height;
        return true;
    };
    lay_out(font, text, w, flags, hyphenator, visit);
    return out;
}

} // namespace inkview
