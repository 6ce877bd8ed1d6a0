// Lines as pieces of the paragraph's runs: widths, edges shaped again, and
// the visual order of a line's pieces.
#include "text/line_pieces.h"

namespace inkview {

std::vector<Piece> Lines::pieces(std::uint32_t s, std::uint32_t e, bool hyphen) const
{
    std::vector<Piece> out;
    for (const Run *run = &p_.run_of(s); run != p_.runs.data() + p_.runs.size() && run->begin < e; ++run) {
        const std::uint32_t a = std::max(s, run->begin), b = std::min(e, run->end);
        const bool hyphenated = hyphen && b == e;
        const bool cut_left = !p_.safe(a), cut_right = hyphenated || !p_.safe(b);
        if (!cut_left && !cut_right) {
            add(out, *run, a, b, false, s, e, false);
            continue;
        }
        // Only the text between the cut and the nearest safe place is
        // shaped again; the rest keeps the paragraph's glyphs.
        const std::uint32_t middle_begin = cut_left ? std::min(p_.safe_at_or_after[a], b) : a;
        const std::uint32_t middle_end =
            cut_right ? std::max(p_.safe_at_or_before[hyphenated ? b - 1 : b], middle_begin) : b;
        if (middle_begin >= middle_end) {
            add(out, *run, a, b, true, s, e, hyphenated);
            continue;
        }
        add(out, *run, a, middle_begin, true, s, e, false);
        add(out, *run, middle_begin, middle_end, false, s, e, false);
        add(out, *run, middle_end, b, true, s, e, hyphenated);
    }
    return out;
}

std::int64_t Lines::width(std::uint32_t s, std::uint32_t e, bool hyphen) const
{
    if (p_.safe(s) && p_.safe(e) && !hyphen) return p_.before[e] - p_.before[s];
    std::int64_t total = 0;
    for (const Piece &piece : pieces(s, e, hyphen)) total += piece.width;
    return total;
}

std::vector<ShapedGlyph> Lines::visual(std::uint32_t s, std::uint32_t e, bool hyphen) const
{
    std::vector<Piece> line = pieces(s, e, hyphen);
    int highest = 0, lowest_odd = std::numeric_limits<int>::max();
    for (const Piece &piece : line) {
        highest = std::max<int>(highest, piece.run->level);
        if (piece.run->level % 2) lowest_odd = std::min<int>(lowest_odd, piece.run->level);
    }
    // From the highest level down to the lowest odd one, every sequence of
    // pieces at that level or above is reversed.
    for (int level = highest; level >= lowest_odd; --level)
        for (std::size_t i = 0; i < line.size();) {
            if (line[i].run->level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < line.size() && line[j].run->level >= level) ++j;
            std::reverse(line.begin() + static_cast<std::ptrdiff_t>(i), line.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    std::vector<ShapedGlyph> glyphs;
    for (const Piece &piece : line) {
        if (piece.own) {
            glyphs.insert(glyphs.end(), piece.glyphs.begin(), piece.glyphs.end());
            continue;
        }
        const auto [first, last] = glyphs_of(*piece.run, piece.begin, piece.end);
        glyphs.insert(glyphs.end(), first, last);
    }
    return glyphs;
}

void Lines::add(std::vector<Piece> &out, const Run &run, std::uint32_t a, std::uint32_t b, bool own, std::uint32_t s,
                std::uint32_t e, bool hyphen) const
{
    if (b <= a) return;
    Piece piece;
    piece.run = &run;
    piece.begin = a;
    piece.end = b;
    piece.own = own;
    if (own) {
        shape_piece(font_, p_, run, a, b, s, e, hyphen, piece.glyphs);
        for (const ShapedGlyph &glyph : piece.glyphs) piece.width += glyph.advance;
    } else {
        piece.width = p_.before[b] - p_.before[a];
    }
    out.push_back(std::move(piece));
}

// The run's glyphs of characters [a, b): clusters rise through a left to
// right run's glyphs and fall through a right to left one's.
Lines::GlyphRange Lines::glyphs_of(const Run &run, std::uint32_t a, std::uint32_t b) const
{
    const ShapedGlyph *first = p_.glyphs.data() + run.glyph_begin, *last = p_.glyphs.data() + run.glyph_end;
    const bool rising = run.level % 2 == 0;
    // Glyphs of clusters before `at` in logical order come first in a
    // rising run and last in a falling one.
    const auto split = [&](const ShapedGlyph *from, std::uint32_t at) {
        return std::partition_point(from, last, [&](const ShapedGlyph &g) { return rising == (g.cluster < at); });
    };
    const ShapedGlyph *from = split(first, rising ? a : b);
    return {from, split(from, rising ? b : a)};
}

} // namespace inkview
