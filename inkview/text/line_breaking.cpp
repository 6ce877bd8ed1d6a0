// Line breaking, one line at a time: each line ends at the furthest break
// that fits, with a hyphen where the line would not justify otherwise.
#include "text/line_breaking.h"

#include <algorithm>
#include <optional>

namespace inkview {

namespace {

// Where a line from character s ends: its ink ends at `end`, the next line
// starts looking at `next`; next == s when nothing fits.
struct Fit {
    std::uint32_t end = 0, next = 0;
    std::int64_t width = 0;
    bool hyphen = false;
};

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

} // namespace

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

} // namespace inkview
