// Text layout and drawing. A paragraph is turned into a row of glyph
// advances with the kerning between neighbours; prefix sums of that row give
// the width of any run in constant time, so breaking a 20 kB description
// costs one pass over it.
#include "text/layout.h"

#include <algorithm>

namespace inkview {

namespace {

bool is_space(char32_t character) { return character == U' ' || character == U'\t'; }

// The glyph row of one paragraph, bytes [begin, end) of the text.
struct GlyphRow {
    std::vector<std::size_t> offsets;   // byte offset of each character, then end
    std::vector<char32_t> characters;
    std::vector<const Glyph *> glyphs;  // null for control characters
    std::vector<long> before;           // 26.6 pen position before each character, then total

    std::size_t size() const { return characters.size(); }
    // Width of characters [a, b): the advances without the kerning into a.
    long run(std::size_t a, std::size_t b) const
    {
        if (b <= a) return 0;
        long width = before[b] - before[a];
        if (a > 0 && glyphs[a] && glyphs[a - 1]) width -= kern_into(a);
        return width;
    }
    long kern_into(std::size_t i) const { return before[i] - before[i - 1] - advance(i - 1); }
    long advance(std::size_t i) const { return glyphs[i] ? glyphs[i]->advance : 0; }
};

int pixels(long value) { return static_cast<int>((value + 32) >> 6); }

GlyphRow glyph_row(InkFont &font, std::string_view text, std::size_t begin, std::size_t end)
{
    GlyphRow row;
    long pen = 0;
    const Glyph *previous = nullptr;
    for (std::size_t offset = begin; offset < end;) {
        row.offsets.push_back(offset);
        const char32_t character = next_character(text, offset);
        offset = std::min(offset, end);
        // A tab is as wide as a space; other control characters take no room.
        const char32_t shown = character == U'\t' ? U' ' : character;
        const Glyph *glyph = shown < 0x20 || shown == 0x7F ? nullptr : &font.glyph(shown);
        if (glyph && previous) pen += font.kerning(*previous, *glyph);
        row.characters.push_back(character);
        row.glyphs.push_back(glyph);
        row.before.push_back(pen);
        if (glyph) pen += glyph->advance;
        previous = glyph;
    }
    row.offsets.push_back(end);
    row.before.push_back(pen);
    return row;
}

// Breaks one paragraph into lines, appended to `lines`.
void break_paragraph(const GlyphRow &row, int width, bool running, std::vector<TextLine> &lines)
{
    const std::size_t count = row.size();
    const long limit = static_cast<long>(width) * 64;
    std::size_t start = 0;
    do {
        std::size_t line_end = start, scan = start;
        while (scan < count) {
            std::size_t word = scan;
            while (word < count && is_space(row.characters[word])) ++word;
            std::size_t word_end = word;
            while (word_end < count && !is_space(row.characters[word_end])) ++word_end;
            if (word == word_end) break; // only spaces remain
            if (row.run(start, word_end) > limit) break;
            line_end = scan = word_end;
        }
        std::size_t next = line_end;
        bool split_word = false;
        if (line_end == start && start < count) {
            // Nothing fits whole: as many characters as fit, at least one.
            line_end = start + 1;
            while (line_end < count && row.run(start, line_end + 1) <= limit) ++line_end;
            next = line_end;
            split_word = true;
        }
        while (next < count && is_space(row.characters[next])) ++next;
        const bool last = next >= count;
        lines.push_back({row.offsets[start], row.offsets[line_end], pixels(row.run(start, line_end)),
                         running && !last && !split_word});
        start = next;
    } while (start < count);
}

// Calls visit(begin, end) for each paragraph of the text.
template <typename Visit> void for_each_paragraph(std::string_view text, Visit visit)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        visit(begin, end);
        begin = end + 1;
    }
}

void blend_glyph(Screen &screen, const Box &area, const Glyph &glyph, int pen_x, int baseline, std::uint8_t gray)
{
    const long long left = static_cast<long long>(pen_x) + glyph.left;
    const long long top = static_cast<long long>(baseline) - glyph.top;
    const Box box = intersect(box_of(left, top, glyph.width, glyph.rows, screen.bounds()), area);
    for (int y = box.y0; y < box.y1; ++y) {
        const std::uint8_t *coverage = glyph.coverage.data() + static_cast<std::size_t>(y - top) * glyph.width;
        std::uint8_t *out = screen.row(y);
        for (int x = box.x0; x < box.x1; ++x) {
            const int alpha = coverage[x - left];
            if (alpha == 0) continue;
            out[x] = static_cast<std::uint8_t>((out[x] * (255 - alpha) + gray * alpha + 127) / 255);
        }
    }
}

// Draws the row from pen position pen (26.6); `stretch` extra 26.6 units
// are shared out between the gaps of the line.
void draw_run(Screen &screen, const Box &area, const GlyphRow &row, long pen, int baseline, std::uint8_t gray,
              long stretch)
{
    const std::size_t count = row.size();
    std::size_t first_word = 0;
    while (first_word < count && is_space(row.characters[first_word])) ++first_word;
    // A gap starts a word after spaces; spaces before the first word are an
    // indent, not a gap.
    const auto starts_gap = [&](std::size_t i) {
        return i > first_word && is_space(row.characters[i - 1]) && !is_space(row.characters[i]);
    };
    long gaps = 0;
    for (std::size_t i = 0; i < count; ++i) gaps += starts_gap(i) ? 1 : 0;
    long gap = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) pen += row.before[i] - row.before[i - 1];
        if (stretch > 0 && starts_gap(i)) {
            pen += stretch * (gap + 1) / gaps - stretch * gap / gaps;
            ++gap;
        }
        if (const Glyph *glyph = row.glyphs[i]; glyph && !glyph->coverage.empty())
            blend_glyph(screen, area, *glyph, pixels(pen), baseline, gray);
    }
}

} // namespace

char32_t next_character(std::string_view text, std::size_t &offset)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(offset);
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 1) return text[offset++] & 0x7F;
    char32_t value = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    if (length == 0 || offset + length > text.size()) {
        ++offset;
        return 0xFFFD;
    }
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) {
            ++offset;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++offset;
        return 0xFFFD;
    }
    offset += length;
    return value;
}

std::vector<TextLine> layout_text(InkFont &font, std::string_view text, int width, int flags)
{
    std::vector<TextLine> lines;
    const bool running = (flags & text_running) != 0;
    for_each_paragraph(text, [&](std::size_t begin, std::size_t end) {
        const GlyphRow row = glyph_row(font, text, begin, end);
        if (row.size() == 0) {
            lines.push_back({begin, end, 0, false});
            return;
        }
        std::vector<TextLine> paragraph;
        break_paragraph(row, width, running, paragraph);
        for (TextLine &line : paragraph) lines.push_back(line);
    });
    return lines;
}

int string_width(InkFont &font, std::string_view text)
{
    const GlyphRow row = glyph_row(font, text, 0, text.size());
    return pixels(row.run(0, row.size()));
}

int text_height(InkFont &font, std::string_view text, int width, int flags)
{
    return static_cast<int>(layout_text(font, text, width, flags).size()) * font.line_height;
}

void draw_text(Screen &screen, InkFont &font, std::uint8_t gray, int x, int y, int w, int h,
               std::string_view text, int flags)
{
    const Box area = screen.clipped(x, y, w, h);
    if (area.empty()) return;
    const std::vector<TextLine> lines = layout_text(font, text, w, flags);
    long long top = y;
    for (const TextLine &line : lines) {
        if (top >= area.y1) break;
        if (top + font.line_height > area.y0) {
            long long left = x;
            if (flags & text_running) left = x;
            else if (flags & text_centre) left = x + (static_cast<long long>(w) - line.width) / 2;
            else if (flags & text_right) left = x + static_cast<long long>(w) - line.width;
            const GlyphRow row = glyph_row(font, text, line.begin, line.end);
            const long stretch = line.justified ? std::max(0L, (static_cast<long>(w) - line.width) * 64) : 0;
            const long long baseline = top + font.ascent;
            if (left > -(1LL << 24) && left < (1LL << 24) && baseline > -(1LL << 24) && baseline < (1LL << 24))
                draw_run(screen, area, row, static_cast<long>(left) * 64, static_cast<int>(baseline),
                         gray, stretch);
        }
        top += font.line_height;
    }
}

} // namespace inkview
