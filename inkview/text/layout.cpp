// Text layout and drawing. Each paragraph is shaped once (shaping.cpp) and
// broken into lines with the prefix sums of its cluster advances, so that
// breaking a 20 kB description costs about one pass over it. Where a line's
// edge cuts the text at a place whose shaping depends on the other side (a
// kerning pair, Arabic joining, a ligature), the text at that edge is
// shaped again on its own, for the line's width and its drawing alike. The
// pieces of a line are put in visual order by the bidirectional algorithm's
// rule L2; HarfBuzz gives each piece's glyphs in visual order already. A
// font keeps its last few layouts, so drawing a text again (a scroll step)
// only places the glyphs of the lines that show.
#include "text/layout.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace inkview {

namespace {

int pixels(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>((value + 32) >> 6, std::numeric_limits<int>::min(),
                                                      std::numeric_limits<int>::max()));
}

// Bytes of the paragraph separator at `at` (a line feed, U+2028 or U+2029),
// 0 when there is none.
std::size_t separator_at(std::string_view text, std::size_t at)
{
    if (text[at] == '\n') return 1;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (byte(at) == 0xE2 && at + 2 < text.size() && byte(at + 1) == 0x80 &&
        (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
        return 3;
    return 0;
}

// Calls visit(begin, end) for each paragraph of the text; false stops.
template <typename Visit> void for_each_paragraph(std::string_view text, Visit visit)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = begin, length = 0;
        while (end < text.size() && (length = separator_at(text, end)) == 0) ++end;
        if (!visit(begin, end)) return;
        begin = end + length;
    }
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
    std::vector<Piece> pieces(std::uint32_t s, std::uint32_t e, bool hyphen) const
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

    std::int64_t width(std::uint32_t s, std::uint32_t e, bool hyphen) const
    {
        if (p_.safe(s) && p_.safe(e) && !hyphen) return p_.before[e] - p_.before[s];
        std::int64_t total = 0;
        for (const Piece &piece : pieces(s, e, hyphen)) total += piece.width;
        return total;
    }

    // Whether a line that ends its ink at `end` and breaks at `next` is cut
    // at a soft hyphen.
    bool hyphen_at(std::uint32_t end, std::uint32_t next) const
    {
        return next == end && end < p_.size() && p_.characters[end - 1] == soft_hyphen;
    }

    // The glyphs of line [s, e) in visual order.
    std::vector<ShapedGlyph> visual(std::uint32_t s, std::uint32_t e, bool hyphen) const
    {
        std::vector<Piece> line = pieces(s, e, hyphen);
        int highest = 0, lowest_odd = std::numeric_limits<int>::max();
        for (const Piece &piece : line) {
            highest = std::max<int>(highest, piece.run->level);
            if (piece.run->level % 2) lowest_odd = std::min<int>(lowest_odd, piece.run->level);
        }
        // From the highest level down to the lowest odd one, every sequence
        // of pieces at that level or above is reversed.
        for (int level = highest; level >= lowest_odd; --level)
            for (std::size_t i = 0; i < line.size();) {
                if (line[i].run->level < level) {
                    ++i;
                    continue;
                }
                std::size_t j = i;
                while (j < line.size() && line[j].run->level >= level) ++j;
                std::reverse(line.begin() + static_cast<std::ptrdiff_t>(i),
                             line.begin() + static_cast<std::ptrdiff_t>(j));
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

private:
    void add(std::vector<Piece> &out, const Run &run, std::uint32_t a, std::uint32_t b, bool own, std::uint32_t s,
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

    // The run's glyphs of characters [a, b): clusters rise through a left
    // to right run's glyphs and fall through a right to left one's.
    using GlyphRange = std::pair<const ShapedGlyph *, const ShapedGlyph *>;
    GlyphRange glyphs_of(const Run &run, std::uint32_t a, std::uint32_t b) const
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

    InkFont &font_;
    const Paragraph &p_;
};

// Where a line from character s ends: its ink ends at `end`, the next line
// starts looking at `next`; next == s when nothing fits.
struct Fit {
    std::uint32_t end = 0, next = 0;
    std::int64_t width = 0;
    bool hyphen = false;
};

// How far past the width the prefix sums look for a line that may still fit
// once its edges are shaped on their own; the natural width of a space in
// the font and of the room between two Chinese or Japanese characters that
// justification measures its stretch against (26.6).
struct Limits {
    std::int64_t width = 0, slack = 0;
    std::int64_t space = 0, ideographic = 0;
};

// Letters, kana and punctuation of Chinese and Japanese, which a justified
// line spaces out evenly: wide and full-width characters other than Hangul
// (Korean justifies at its spaces) and emoji.
bool spaced_out(std::uint32_t c)
{
    const auto character = static_cast<UChar32>(c);
    const int width = u_getIntPropertyValue(character, UCHAR_EAST_ASIAN_WIDTH);
    if (width != U_EA_WIDE && width != U_EA_FULLWIDTH) return false;
    UErrorCode status = U_ZERO_ERROR;
    if (uscript_getScript(character, &status) == USCRIPT_HANGUL) return false;
    return !u_hasBinaryProperty(character, UCHAR_EMOJI_PRESENTATION);
}

// Where a justified line [s, e) takes its extra room: after the last space
// of each gap between words (spaces before the first word are an indent,
// not a gap), and between two Chinese or Japanese characters; each place
// is the cluster that the room follows, in logical order, so that the room
// lands between the same two words whatever the line's direction. Thai,
// Lao, Khmer and Burmese words, which the text does not space, take none.
struct StretchPlaces {
    std::vector<std::uint32_t> after;
    std::int64_t narrowest = 0; // the natural width of the narrowest place
};

StretchPlaces stretch_places(const Paragraph &p, std::uint32_t s, std::uint32_t e, const Limits &limits)
{
    StretchPlaces out;
    out.narrowest = std::numeric_limits<std::int64_t>::max();
    std::uint32_t cluster = s; // the start of the cluster that holds i
    std::uint32_t gap = e; // the first space of a gap after ink, e when none
    bool ink = false;
    for (std::uint32_t i = s; i < e; ++i) {
        const std::uint32_t previous = cluster;
        if (p.starts_cluster(i)) cluster = i;
        if (p.is_space(i)) {
            if (ink && gap == e) gap = i;
            continue;
        }
        if (gap != e) {
            out.after.push_back(previous);
            out.narrowest = std::min(out.narrowest, p.before[i] - p.before[gap]);
            gap = e;
        } else if (ink && cluster == i && spaced_out(p.characters[i]) && spaced_out(p.characters[previous])) {
            out.after.push_back(previous);
            out.narrowest = std::min(out.narrowest, limits.ideographic);
        }
        ink = true;
    }
    return out;
}

// The room that a justified line leaves to share out (26.6, whole pixels).
std::int64_t room_of(std::int64_t width, int w)
{
    return std::max<std::int64_t>(0, (static_cast<std::int64_t>(w) - pixels(width)) * 64);
}

// Whether line [s, e) of a given width is justified: each of its places
// grows by the same amount, to at most one and a half times its natural
// width and a small share more (an eighth, a pixel at least). A line with one place or none, or that would
// need more, is set flush to its start side, like the paragraph's last;
// a line is never set tighter than its natural width.
bool justifies(const Paragraph &p, std::uint32_t s, std::uint32_t e, std::int64_t width, const Limits &limits)
{
    const StretchPlaces places = stretch_places(p, s, e, limits);
    if (places.after.size() < 2) return false;
    const auto count = static_cast<std::int64_t>(places.after.size());
    const std::int64_t each = (room_of(width, static_cast<int>(limits.width / 64)) + count - 1) / count;
    return each <= places.narrowest / 2 + std::max<std::int64_t>(64, places.narrowest / 8);
}

// Where running text may be hyphenated: at a place q, a break between
// characters q - 1 and q that shows a hyphen. `words` are the words of
// letters in a script that writes hyphens, outside URLs, e-mail addresses
// and words with digits, in order, whose dictionary points are looked up
// when a line needs them; `forced` marks every place inside them (where a
// word wider than the line is split). Empty when the text is not running
// text.
struct HyphenPlaces {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::vector<std::uint8_t> forced;
    const Hyphenator *hyphenator = nullptr;
};

bool writes_hyphens(UScriptCode script)
{
    return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
}

bool is_letter(std::uint32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Whether characters [a, b), which hold no space, are a word that may take
// hyphens: not a URL, a path, a domain name or an e-mail address, no digits,
// no soft hyphens of the author's, and none of the signs of code and markup
// (key="value", snake_case, <tag>, {braces}), where an added hyphen would
// read as part of the name.
bool hyphenable_token(const Paragraph &p, std::uint32_t a, std::uint32_t b)
{
    const auto lower = [&](std::uint32_t i) { return i < b && p.characters[i] < 0x80 ? p.characters[i] | 0x20 : 0u; };
    if (b - a >= 4 && lower(a) == 'w' && lower(a + 1) == 'w' && lower(a + 2) == 'w' && p.characters[a + 3] == '.')
        return false;
    for (std::uint32_t i = a; i < b; ++i) {
        const std::uint32_t c = p.characters[i];
        if (c == '@' || c == '/' || c == '\\' || c == soft_hyphen || u_isdigit(static_cast<UChar32>(c))) return false;
        if (c == '=' || c == '_' || c == '<' || c == '>' || c == '{' || c == '}') return false;
        if ((c == '.' || c == ':') && i + 1 < b && is_letter(p.characters[i + 1])) return false;
    }
    return true;
}

HyphenPlaces hyphen_places(const Paragraph &p, const Hyphenator *hyphenator)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    HyphenPlaces out;
    out.forced.assign(n + 1, 0);
    out.hyphenator = hyphenator;
    for (std::uint32_t a = 0; a < n;) {
        if (p.is_space(a)) {
            ++a;
            continue;
        }
        std::uint32_t b = a;
        while (b < n && !p.is_space(b)) ++b;
        if (hyphenable_token(p, a, b)) {
            for (std::uint32_t i = a; i < b;) {
                if (!is_letter(p.characters[i])) {
                    ++i;
                    continue;
                }
                std::uint32_t j = i;
                while (j < b && is_letter(p.characters[j])) ++j;
                UErrorCode status = U_ZERO_ERROR;
                if (j - i >= 2 && writes_hyphens(uscript_getScript(static_cast<UChar32>(p.characters[i]), &status))) {
                    for (std::uint32_t q = i + 1; q < j; ++q) out.forced[q] = p.starts_cluster(q);
                    out.words.emplace_back(i, j);
                }
                i = j;
            }
        }
        a = b;
    }
    return out;
}

// The line from s that ends at the furthest break opportunity whose text
// fits, spaces before the break left out: the prefix sums pick the
// candidates, the exact width decides.
Fit furthest_break(const Paragraph &p, const Lines &lines, std::uint32_t s, Limits limits)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    std::vector<Fit> candidates;
    std::uint32_t ink = s; // after the last character that is not a space
    for (std::uint32_t q = s + 1; q <= n; ++q) {
        if (!p.is_space(q - 1)) ink = q;
        if (ink > s && p.before[ink] - p.before[s] > limits.width + limits.slack) break;
        if (q < n && (!p.can_break(q) || !p.starts_cluster(q))) continue;
        std::uint32_t end = ink;
        while (end < q && !p.starts_cluster(end)) ++end;
        if (end > s) candidates.push_back({end, q, 0, lines.hyphen_at(end, q)});
    }
    for (auto candidate = candidates.rbegin(); candidate != candidates.rend(); ++candidate)
        if (const std::int64_t width = lines.width(s, candidate->end, candidate->hyphen); width <= limits.width)
            return {candidate->end, candidate->next, width, candidate->hyphen};
    return {s, s, 0, false};
}

// The line from s that ends with a hyphen at the furthest of the
// dictionary's places after `after` whose text and hyphen fit; none when
// no place does.
std::optional<Fit> furthest_hyphen(const Paragraph &p, const Lines &lines, std::uint32_t s, std::uint32_t after,
                                   Limits limits, const HyphenPlaces &hyphens)
{
    if (!hyphens.hyphenator || hyphens.words.empty() || hyphens.words.back().second <= after) return std::nullopt;
    const auto n = static_cast<std::uint32_t>(p.size());
    std::uint32_t last = std::max(after, s);
    while (last < n && p.before[last + 1] - p.before[s] <= limits.width + limits.slack) ++last;
    // The words that reach past `after` and start before `last`, the last
    // first.
    auto word = std::partition_point(hyphens.words.begin(), hyphens.words.end(),
                                     [&](const auto &w) { return w.first < last; });
    std::vector<std::uint8_t> points;
    while (word != hyphens.words.begin()) {
        --word;
        const auto [begin, end] = *word;
        if (end <= after || end <= s) break;
        hyphens.hyphenator->points(p.characters.data() + begin, end - begin, points);
        for (std::uint32_t q = std::min(end - 1, last); q > std::max({begin, after, s}); --q) {
            if (!points[q - 1 - begin] || !p.starts_cluster(q)) continue;
            if (const std::int64_t width = lines.width(s, q, true); width <= limits.width)
                return Fit{q, q, width, true};
        }
    }
    return std::nullopt;
}

// A word wider than the line: as many clusters from s as fit, at least one,
// with a hyphen after them where `forced` allows one.
Fit longest_split(const Paragraph &p, const Lines &lines, std::uint32_t s, Limits limits,
                  const HyphenPlaces &hyphens)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    const auto hyphen_at = [&](std::uint32_t q) {
        return lines.hyphen_at(q, q) || (q < n && !hyphens.forced.empty() && hyphens.forced[q]);
    };
    std::vector<std::uint32_t> ends;
    for (std::uint32_t q = s + 1; q <= n; ++q) {
        if (q < n && !p.starts_cluster(q)) continue;
        if (!ends.empty() && p.before[q] - p.before[s] > limits.width + limits.slack) break;
        ends.push_back(q);
    }
    std::uint32_t end = ends.front();
    for (auto candidate = ends.rbegin(); candidate != ends.rend(); ++candidate)
        if (lines.width(s, *candidate, hyphen_at(*candidate)) <= limits.width) {
            end = *candidate;
            break;
        }
    const bool hyphen = hyphen_at(end);
    return {end, end, lines.width(s, end, hyphen), hyphen};
}

// Breaks one paragraph into lines. Spaces at a break belong to no line.
// Running text takes a hyphen where the dictionary allows one, and only
// where the line would not justify without it (nor is the paragraph's
// last); a word wider than the line is broken at the furthest of its
// dictionary's places that fits, else between clusters.
std::vector<Span> break_paragraph(const Paragraph &p, const Lines &lines, Limits limits, bool running,
                                  const HyphenPlaces &hyphens)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    const auto after_spaces = [&](std::uint32_t next) {
        while (next < n && p.is_space(next)) ++next;
        while (next < n && !p.starts_cluster(next)) ++next;
        return next;
    };
    std::vector<Span> out;
    std::uint32_t s = 0;
    do {
        Fit fit = furthest_break(p, lines, s, limits);
        bool split = fit.next == s;
        std::uint32_t next = after_spaces(fit.next);
        bool justified = running && next < n && !split && justifies(p, s, fit.end, fit.width, limits);
        if (running && (split || (next < n && !justified)))
            if (const std::optional<Fit> hyphenated = furthest_hyphen(p, lines, s, fit.end, limits, hyphens)) {
                fit = *hyphenated;
                split = false;
                next = after_spaces(fit.next);
                justified = next < n && justifies(p, s, fit.end, fit.width, limits);
            }
        if (split) {
            fit = longest_split(p, lines, s, limits, hyphens);
            next = after_spaces(fit.next);
            justified = false;
        }
        out.push_back({s, fit.end, fit.width, justified, fit.hyphen});
        s = next;
    } while (s < n);
    return out;
}

// A paragraph shaped and broken into lines: bytes [begin, end) of its text.
struct LaidParagraph {
    std::size_t begin = 0, end = 0;
    Paragraph shaped;
    std::vector<Span> spans;
};

// A text laid out at a width, with or without justification.
struct Layout {
    std::string text;
    int width = 0;
    bool running = false;
    std::uint64_t used = 0;
    std::vector<LaidParagraph> paragraphs;
    Limits limits;
    const Hyphenator *hyphenator = nullptr;
};

Layout lay_out_anew(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator)
{
    Layout layout{std::string(text), width, running, 0, {}, {}, hyphenator};
    Limits &limits = layout.limits;
    limits = {static_cast<std::int64_t>(width) * 64, static_cast<std::int64_t>(std::max(font.line_height, 1)) * 64, 0, 0};
    if (running) {
        limits.space = shape_paragraph(font, " ", 0, 1).before.back();
        limits.ideographic = static_cast<std::int64_t>(std::max(font.size, 1)) * 64 / 2;
    }
    for_each_paragraph(text, [&](std::size_t begin, std::size_t end) {
        LaidParagraph &paragraph = layout.paragraphs.emplace_back();
        paragraph.begin = begin;
        paragraph.end = end;
        paragraph.shaped = shape_paragraph(font, text, begin, end);
        if (paragraph.shaped.size() > 0)
            paragraph.spans =
                break_paragraph(paragraph.shaped, Lines(font, paragraph.shaped), limits, running,
                                running ? hyphen_places(paragraph.shaped, hyphenator) : HyphenPlaces{});
        return true;
    });
    return layout;
}

} // namespace

// The layouts of the last few texts measured or drawn in a font. The page
// measures each of its texts and then draws them, and draws the description
// again at every scroll step: those find their lines here.
class LayoutCache {
public:
    static constexpr std::size_t entries = 4;
    static constexpr std::size_t largest_text = 1 << 16;

    const Layout &find(InkFont &font, std::string_view text, int width, bool running, const Hyphenator *hyphenator)
    {
        ++clock_;
        for (const std::unique_ptr<Layout> &layout : layouts_)
            if (layout->width == width && layout->running == running && layout->hyphenator == hyphenator &&
                layout->text == text) {
                layout->used = clock_;
                return *layout;
            }
        auto made = std::make_unique<Layout>(lay_out_anew(font, text, width, running, hyphenator));
        made->used = clock_;
        if (layouts_.size() == entries)
            layouts_.erase(std::min_element(layouts_.begin(), layouts_.end(),
                                            [](const auto &a, const auto &b) { return a->used < b->used; }));
        layouts_.push_back(std::move(made));
        return *layouts_.back();
    }

private:
    std::vector<std::unique_ptr<Layout>> layouts_;
    std::uint64_t clock_ = 0;
};

void LayoutCacheDeleter::operator()(LayoutCache *cache) const { delete cache; }

namespace {

// Calls visit(paragraph, lines, span, begin, end, limits) for each line of
// the text in order, with an empty paragraph for an empty line; false stops.
template <typename Visit>
void lay_out(InkFont &font, std::string_view text, int width, int flags, const Hyphenator *hyphenator, Visit visit)
{
    const bool running = (flags & text_running) != 0;
    if (!running) hyphenator = nullptr;
    // A text larger than any the page shows is laid out for this call only,
    // and let go when it returns.
    std::optional<Layout> oversized;
    if (text.size() > LayoutCache::largest_text) {
        oversized.emplace(lay_out_anew(font, text, width, running, hyphenator));
    } else if (!font.layouts) {
        font.layouts.reset(new LayoutCache);
    }
    const Layout &layout = oversized ? *oversized : font.layouts->find(font, text, width, running, hyphenator);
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
template <typename Place>
void place_line(const Paragraph &p, const Lines &lines, const Span &span, long long left, int baseline, int w,
                const Limits &limits, Place place)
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
        const std::uint8_t *coverage = glyph.coverage.data() + static_cast<std::size_t>(y - top) * glyph.width;
        std::uint8_t *out = screen.row(y);
        for (int x = box.x0; x < box.x1; ++x) {
            const int alpha = coverage[x - left];
            if (alpha == 0) continue;
            out[x] = static_cast<std::uint8_t>((out[x] * (255 - alpha) + gray * alpha + 127) / 255);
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
            out.push_back({p.byte_begin[span.begin], p.byte_end[span.end - 1], pixels(span.width), span.justified,
                           span.hyphen});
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

void draw_text(Screen &screen, InkFont &font, std::uint8_t gray, int x, int y, int w, int h,
               std::string_view text, int flags, const Hyphenator *hyphenator)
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
