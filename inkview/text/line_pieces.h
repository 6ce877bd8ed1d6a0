// The lines of one shaped paragraph as pieces of its runs: a line's width
// from the paragraph's prefix sums, with the text at a line's edge shaped
// again where HarfBuzz says a cut there changes its shaping (a kerning
// pair, Arabic joining, a ligature), and its glyphs put in visual order by
// the bidirectional algorithm's rule L2. Internal to inkview.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "text/shaping.h"

namespace inkview {

// 26.6 to whole pixels, rounded, clamped to int.
inline int pixels(std::int64_t value)
{
    return static_cast<int>(
        std::clamp<std::int64_t>((value + 32) >> 6, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A piece of a line: characters [begin, end) of one run, with glyphs of its
// own when the line's edge cut the run where its shaping is not safe to cut.
struct Piece {
    const Run *run = nullptr;
    std::uint32_t begin = 0, end = 0;
    std::int64_t width = 0;
    bool own = false;
    std::vector<ShapedGlyph> glyphs;
};

// A line: characters [begin, end) of the paragraph, spaces at its end left
// out, and its 26.6 width; `hyphen` when it is broken at a soft hyphen.
struct Span {
    std::uint32_t begin = 0, end = 0;
    std::int64_t width = 0;
    bool justified = false;
    bool hyphen = false;
};

// The lines of one shaped paragraph.
class Lines {
public:
    Lines(InkFont &font, const Paragraph &paragraph) : font_(font), p_(paragraph) {}

    // The pieces of line [s, e) in logical order; `hyphen` shows the soft
    // hyphen that ends it.
    std::vector<Piece> pieces(std::uint32_t s, std::uint32_t e, bool hyphen) const;
    std::int64_t width(std::uint32_t s, std::uint32_t e, bool hyphen) const;
    // Whether a line that ends its ink at `end` and breaks at `next` is cut
    // at a soft hyphen.
    bool hyphen_at(std::uint32_t end, std::uint32_t next) const
    {
        return next == end && end < p_.size() && p_.characters[end - 1] == soft_hyphen;
    }
    // The glyphs of line [s, e) in visual order.
    std::vector<ShapedGlyph> visual(std::uint32_t s, std::uint32_t e, bool hyphen) const;

private:
    void add(std::vector<Piece> &out, const Run &run, std::uint32_t a, std::uint32_t b, bool own, std::uint32_t s,
             std::uint32_t e, bool hyphen) const;
    using GlyphRange = std::pair<const ShapedGlyph *, const ShapedGlyph *>;
    GlyphRange glyphs_of(const Run &run, std::uint32_t a, std::uint32_t b) const;

    InkFont &font_;
    const Paragraph &p_;
};

} // namespace inkview
