// Text set flush (left, centred, right), one line at a time: each line
// ends at the furthest break that fits.
#include "text/line_breaking.h"

#include <algorithm>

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

// A word wider than the line: as many clusters from s as fit, at least one,
// with a hyphen after them where they end at a soft hyphen.
Fit longest_split(const Paragraph &p, const Lines &lines, std::uint32_t s, Limits limits)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    const auto hyphen_at = [&](std::uint32_t q) { return lines.hyphen_at(q, q); };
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

std::vector<Span> break_flush(const Paragraph &p, const Lines &lines, Limits limits)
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
        if (fit.next == s) fit = longest_split(p, lines, s, limits);
        out.push_back({s, fit.end, fit.width, false, fit.hyphen});
        s = after_spaces(fit.next);
    } while (s < n);
    return out;
}

} // namespace inkview
