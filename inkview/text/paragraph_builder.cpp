// The total-fit paragraph builder, after TeX's: the breaks are the
// shortest path through the paragraph's break opportunities, a line's cost
// its demerits. Break opportunities are visited in order, each reached
// from the line starts still in reach (those whose text up to it could
// still fit), so that the work grows with the paragraph's length times the
// opportunities one line holds. Widths come from the prefix sums and, at
// an edge that shapes differently on its own, from the edge shaped again
// (line_pieces.h); the places a line stretches at from prefix sums too.
#include "text/paragraph_builder.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "text/line_breaking.h"

namespace inkview {

namespace {

// A place where a line may end: its ink ends at `end`, the next line
// starts at `next`; `hyphen` when the line shows a hyphen there, `forced`
// when the break is inside a word that no line holds whole.
struct Break {
    std::uint32_t end = 0, next = 0;
    bool hyphen = false;
    bool forced = false;
};

constexpr std::int64_t line_penalty = 10;
constexpr std::int64_t hyphen_demerits = 50 * 50;
constexpr std::int64_t double_hyphen_demerits = 10000;
constexpr std::int64_t final_hyphen_demerits = 5000;
constexpr std::int64_t short_last_line_demerits = 4000;
// Far more than any paragraph reaches, far from overflowing.
constexpr std::int64_t most_demerits = std::int64_t{1} << 60;
// Lines at most this bad (gaps of one and a half spaces) need no hyphens.
constexpr std::int64_t tolerance_without_hyphens = 100;
// And with them, lines at most this bad (gaps of about two and a half).
constexpr std::int64_t tolerance_with_hyphens = 2000;

std::uint32_t after_spaces(const Paragraph &p, std::uint32_t next)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    while (next < n && p.is_space(next)) ++next;
    while (next < n && !p.starts_cluster(next)) ++next;
    return next;
}

// The break opportunities of UAX #14 and the author's soft hyphens, spaces
// before a break left out of the line.
void add_opportunities(const Paragraph &p, const Lines &lines, std::vector<Break> &out)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    std::uint32_t ink = 0; // after the last character that is not a space
    for (std::uint32_t q = 1; q <= n; ++q) {
        if (!p.is_space(q - 1)) ink = q;
        if (q < n && (!p.can_break(q) || !p.starts_cluster(q))) continue;
        std::uint32_t end = ink;
        while (end < q && !p.starts_cluster(end)) ++end;
        if (end > 0) out.push_back({end, after_spaces(p, q), lines.hyphen_at(end, q), false});
    }
}

// The dictionary's places in the paragraph's hyphenable words.
void add_dictionary_places(const Paragraph &p, const HyphenPlaces &hyphens, std::vector<Break> &out)
{
    std::vector<std::uint8_t> points;
    for (const auto &[begin, end] : hyphens.words) {
        if (end - begin < 4) continue; // two letters at least on each side
        hyphens.hyphenator->points(p.characters.data() + begin, end - begin, points);
        for (std::uint32_t q = begin + 1; q < end; ++q)
            if (points[q - 1 - begin] && p.starts_cluster(q)) out.push_back({q, q, true, false});
    }
}

// Breaks in order; `sorted` of them already are, the rest after them too.
void sort_breaks(std::vector<Break> &breaks, std::size_t sorted)
{
    const auto key = [](const Break &b) { return std::tuple(b.end, b.next, !b.hyphen); };
    const auto before = [&](const Break &a, const Break &b) { return key(a) < key(b); };
    const auto middle = breaks.begin() + static_cast<std::ptrdiff_t>(sorted);
    if (!std::is_sorted(middle, breaks.end(), before)) std::sort(middle, breaks.end(), before);
    std::inplace_merge(breaks.begin(), middle, breaks.end(), before);
    breaks.erase(std::unique(breaks.begin(), breaks.end(),
                             [&](const Break &a, const Break &b) { return a.end == b.end && a.next == b.next; }),
                 breaks.end());
}

// Breaks between the clusters of every stretch of text between two breaks
// that no line holds whole, with a hyphen where the word takes one.
void add_forced(const Paragraph &p, const Lines &lines, const HyphenPlaces &hyphens, const Limits &limits,
                std::vector<Break> &breaks)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    std::vector<Break> forced;
    std::uint32_t start = 0;
    for (const Break &b : breaks) {
        if (b.end > start && p.before[b.end] - p.before[start] > limits.width)
            for (std::uint32_t q = start + 1; q < b.end; ++q) {
                if (!p.starts_cluster(q)) continue;
                const bool hyphen = lines.hyphen_at(q, q) || (q < n && !hyphens.forced.empty() && hyphens.forced[q]);
                forced.push_back({q, q, hyphen, true});
            }
        start = std::max(start, b.next);
    }
    const std::size_t sorted = breaks.size();
    breaks.insert(breaks.end(), forced.begin(), forced.end());
    sort_breaks(breaks, sorted);
}

// A line start reached on the cheapest path so far, and the line that
// reached it.
struct Node {
    std::uint32_t start = 0;
    bool hyphen = false; // the line before it ends in a hyphen
    // Forced breaks and overfull lines on the way, then demerits: a path
    // with fewer of the first is cheaper whatever its demerits.
    int forced = 0;
    std::int64_t demerits = 0;
    int previous = -1;
    Span line;
    bool fitted = false; // some line from here fits
};

bool cheaper(const Node &a, const Node &b)
{
    return a.forced < b.forced || (a.forced == b.forced && a.demerits < b.demerits);
}

struct Builder {
    const Paragraph &p;
    const Lines &lines;
    const Limits &limits;
    const PlaceSums places;
    std::vector<Node> nodes;
    // The first try takes only lines at most this bad and no forced
    // break; the last takes every line.
    std::int64_t tolerance = std::numeric_limits<std::int64_t>::max();

    // The demerits of a line from `from` to b of a width and a badness
    // (that of the paragraph's last line does not count).
    std::int64_t demerits(const Node &from, const Break &b, std::int64_t width, bool last, std::int64_t bad) const
    {
        std::int64_t d = line_penalty * line_penalty;
        if (last) {
            if (from.hyphen) d += final_hyphen_demerits;
            if (from.start > 0 && width * 6 < limits.width) d += short_last_line_demerits;
        } else {
            d = (line_penalty + bad) * (line_penalty + bad);
        }
        if (b.hyphen) d += hyphen_demerits + (from.hyphen ? double_hyphen_demerits : 0);
        return d;
    }

    // The width of line [s, b.end): from the prefix sums, with what the
    // edge at b adds when it is shaped on its own (its hyphen, a cut that
    // is not safe) found once for every line that ends there; exactly, by
    // the line's own pieces, where the line starts inside that edge or
    // where it comes within two pixels of the width.
    struct Edge {
        std::uint32_t from = 0; // where the text shaped on its own starts
        std::int64_t extra = 0;
    };
    Edge edge_of(const Break &b) const
    {
        const std::uint32_t from = p.safe_at_or_before[b.hyphen ? b.end - 1 : b.end];
        if (from == b.end) return {from, 0};
        return {from, lines.width(from, b.end, b.hyphen) - (p.before[b.end] - p.before[from])};
    }
    std::int64_t width_of(std::uint32_t s, const Break &b, const Edge &edge) const
    {
        if (!p.safe(s) || s >= edge.from) return lines.width(s, b.end, b.hyphen);
        const std::int64_t width = p.before[b.end] - p.before[s] + edge.extra;
        if (width > limits.width - 128 && width <= limits.width + 128) return lines.width(s, b.end, b.hyphen);
        return width;
    }

    // The cheapest line to break b from the line starts in `active`; those
    // out of reach for good leave it.
    void reach(const Break &b, std::vector<int> &active)
    {
        const auto n = static_cast<std::uint32_t>(p.size());
        const bool last = b.next >= n;
        const Edge edge = edge_of(b);
        Node best;
        std::size_t kept = 0;
        for (const int index : active) {
            Node &from = nodes[static_cast<std::size_t>(index)];
            if (b.end <= from.start) {
                active[kept++] = index;
                continue;
            }
            const bool out_of_reach = p.before[b.end] - p.before[from.start] > limits.width + limits.slack;
            if (!out_of_reach) active[kept++] = index;
            // A start from which nothing fits takes its first break as an
            // overfull line.
            if (out_of_reach && from.fitted) continue;
            const std::int64_t width = width_of(from.start, b, edge);
            const bool overfull = width > limits.width;
            if (overfull && from.fitted) continue;
            from.fitted = true;
            const int forced = from.forced + (b.forced || overfull ? 1 : 0);
            const bool tried = tolerance != std::numeric_limits<std::int64_t>::max();
            if (tried && forced > 0) continue;
            // No line from here can beat the best one found (whatever its
            // badness, which is then not needed).
            if (best.previous >= 0 &&
                (forced > best.forced ||
                 (forced == best.forced && from.demerits + line_penalty * line_penalty >= best.demerits)))
                continue;
            const std::int64_t bad = last ? 0 : places.of(from.start, b.end, width, limits).badness;
            if (tried && bad > tolerance) continue;
            const std::int64_t total = std::min(from.demerits, most_demerits) + demerits(from, b, width, last, bad);
            if (best.previous < 0 || cheaper({0, false, forced, total, 0, {}, false}, best)) {
                best.forced = forced;
                best.demerits = total;
                best.previous = index;
                best.line = {from.start, b.end, width, false, b.hyphen};
            }
        }
        active.resize(kept);
        if (best.previous < 0) return;
        best.start = b.next;
        best.hyphen = b.hyphen;
        nodes.push_back(best);
        if (!last) active.push_back(static_cast<int>(nodes.size() - 1));
    }

    // The lines of the cheapest path to the paragraph's end; empty when
    // there is none.
    std::vector<Span> run(const std::vector<Break> &breaks)
    {
        nodes.assign(1, Node{});
        std::vector<int> active{0};
        for (const Break &b : breaks) reach(b, active);
        const auto n = static_cast<std::uint32_t>(p.size());
        int end = -1;
        for (std::size_t i = 1; i < nodes.size(); ++i)
            if (nodes[i].start >= n && (end < 0 || cheaper(nodes[i], nodes[static_cast<std::size_t>(end)])))
                end = static_cast<int>(i);
        std::vector<Span> out;
        for (int at = end; at > 0; at = nodes[static_cast<std::size_t>(at)].previous) {
            Span line = nodes[static_cast<std::size_t>(at)].line;
            line.width = lines.width(line.begin, line.end, line.hyphen);
            out.push_back(line);
        }
        std::reverse(out.begin(), out.end());
        return out;
    }

    void mark_justified(std::vector<Span> &spans) const
    {
        for (std::size_t i = 0; i + 1 < spans.size(); ++i)
            spans[i].justified = spans[i].width <= limits.width &&
                                 places.of(spans[i].begin, spans[i].end, spans[i].width, limits).places > 0;
    }
};

} // namespace

std::vector<Span> build_paragraph(const Paragraph &p, const Lines &lines, Limits limits, const HyphenPlaces &hyphens)
{
    Builder builder{p, lines, limits, place_sums(p, limits), {}};
    std::vector<Break> breaks;
    add_opportunities(p, lines, breaks);
    // First without the dictionary, lines no looser than gaps of one and a
    // half spaces; when no such breaks exist, with the dictionary's places
    // too, lines no looser than gaps of about two and a half spaces; when
    // there are none either, every line allowed. A try that takes only
    // lines up to a badness keeps few line starts in reach, and is quick.
    builder.tolerance = tolerance_without_hyphens;
    std::vector<Span> spans = builder.run(breaks);
    if (spans.empty()) {
        if (hyphens.hyphenator && !hyphens.words.empty()) {
            const std::size_t sorted = breaks.size();
            add_dictionary_places(p, hyphens, breaks);
            sort_breaks(breaks, sorted);
            builder.tolerance = tolerance_with_hyphens;
            spans = builder.run(breaks);
        }
    }
    if (spans.empty()) {
        builder.tolerance = std::numeric_limits<std::int64_t>::max();
        add_forced(p, lines, hyphens, limits, breaks);
        spans = builder.run(breaks);
    }
    if (spans.empty()) return break_flush(p, lines, limits);
    builder.mark_justified(spans);
    return spans;
}

} // namespace inkview
