// Shaping: one paragraph of UTF-8 text turned into its characters, their
// bidirectional levels and line-break opportunities, and HarfBuzz's glyphs
// for runs of one face, script and direction. Line breaking and drawing
// (layout.cpp) work from this, so what is measured is what is drawn.
// Internal to inkview.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/fonts.h"

namespace inkview {

// Next character of UTF-8 text at offset, which moves past it; malformed
// bytes are U+FFFD one byte each.
char32_t next_character(std::string_view text, std::size_t &offset);

// A glyph as HarfBuzz placed it, in 26.6 pixels (y up). `cluster` is the
// paragraph character that starts the glyph's cluster.
struct ShapedGlyph {
    unsigned index = 0;
    int face = 0;
    std::uint32_t cluster = 0;
    std::int32_t advance = 0;
    std::int32_t x_offset = 0;
    std::int32_t y_offset = 0;
};

// Characters [begin, end) shaped with one face, script and direction; their
// glyphs, in visual order, are the paragraph's [glyph_begin, glyph_end).
struct Run {
    std::uint32_t begin = 0, end = 0;
    std::uint32_t glyph_begin = 0, glyph_end = 0;
    int face = 0;
    std::uint8_t level = 0;   // bidirectional embedding level; odd is right to left
    std::uint32_t script = 0; // hb_script_t
};

// Letters of the scripts that write no spaces between words (Thai, Lao,
// Khmer, Burmese: line-break class SA), whose word boundaries come from a
// dictionary.
bool writes_no_spaces(std::uint32_t c);

struct Paragraph {
    enum : std::uint8_t { cluster_start = 1, safe_break = 2 };
    enum : std::uint8_t { break_allowed = 1 };

    // Control characters other than tab take no part: they are dropped
    // here. Tabs are shaped as spaces.
    std::vector<std::uint32_t> characters;
    std::vector<std::uint32_t> byte_begin, byte_end; // each character's bytes in the text
    std::vector<std::uint8_t> levels;
    std::vector<std::uint8_t> breaks; // break_allowed where a line may break after a character
    bool right_to_left = false;
    std::vector<Run> runs;
    std::vector<ShapedGlyph> glyphs;
    // Per position 0..size(): the 26.6 advance of the clusters before it;
    // whether a cluster starts there; whether text cut there shapes the same
    // on both sides as it does whole (HarfBuzz's safe-to-break), and the
    // nearest such safe positions at or before and at or after it.
    std::vector<std::int64_t> before;
    std::vector<std::uint8_t> boundary;
    std::vector<std::uint32_t> safe_at_or_before, safe_at_or_after;

    std::size_t size() const { return characters.size(); }
    bool is_space(std::size_t i) const { return characters[i] == U' '; }
    // Whether a line may break at position i (0 < i < size()).
    bool can_break(std::size_t i) const { return breaks[i - 1] == break_allowed; }
    // Whether position i (0 < i < size()) lies between two letters of a
    // script without spaces: a break there is a word boundary that the text
    // does not show.
    bool between_unspaced_words(std::size_t i) const
    {
        return writes_no_spaces(characters[i - 1]) && writes_no_spaces(characters[i]);
    }
    bool starts_cluster(std::size_t i) const { return (boundary[i] & cluster_start) != 0; }
    bool safe(std::size_t i) const { return (boundary[i] & safe_break) != 0; }
    // The run that holds character i.
    const Run &run_of(std::size_t i) const;
};

// The paragraph of bytes [begin, end) of text, shaped in the font.
Paragraph shape_paragraph(InkFont &font, std::string_view text, std::size_t begin, std::size_t end);

// Characters [begin, end) of a run of the paragraph shaped on their own, as
// a piece at the edge of a line that holds characters [context_begin,
// context_end); the glyphs, in visual order, are appended to out. With
// `hyphen`, the line that ends with these characters shows a hyphen: the
// soft hyphen that ends it, or one added after its last character.
void shape_piece(InkFont &font, const Paragraph &paragraph, const Run &run, std::uint32_t begin, std::uint32_t end,
                 std::uint32_t context_begin, std::uint32_t context_end, bool hyphen, std::vector<ShapedGlyph> &out);

constexpr std::uint32_t soft_hyphen = 0xAD;

} // namespace inkview
