// Where and how far a justified line stretches.
#include "text/justification.h"
#include "text/line_pieces.h"

#include <algorithm>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace inkview {

namespace {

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

} // namespace

StretchPlaces stretch_places(const Paragraph &p, std::uint32_t s, std::uint32_t e, const Limits &limits)
{
    StretchPlaces out;
    out.narrowest = std::numeric_limits<std::int64_t>::max();
    std::uint32_t cluster = s; // the start of the cluster that holds i
    std::uint32_t gap = e;     // the first space of a gap after ink, e when none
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
            out.natural += p.before[i] - p.before[gap];
            gap = e;
        } else if (ink && cluster == i && spaced_out(p.characters[i]) && spaced_out(p.characters[previous])) {
            out.after.push_back(previous);
            out.narrowest = std::min(out.narrowest, limits.ideographic);
            out.natural += limits.ideographic;
        }
        ink = true;
    }
    return out;
}

std::int64_t room_of(std::int64_t width, int w)
{
    return std::max<std::int64_t>(0, (static_cast<std::int64_t>(w) - pixels(width)) * 64);
}

PlaceSums place_sums(const Paragraph &p, const Limits &limits)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    PlaceSums out;
    out.count.assign(n + 1, 0);
    out.natural.assign(n + 1, 0);
    std::uint32_t cluster = 0; // the start of the cluster that holds i
    std::uint32_t gap = n;     // the first space of a gap after ink, n when none
    bool ink = false;
    for (std::uint32_t i = 0; i < n; ++i) {
        out.count[i + 1] = out.count[i];
        out.natural[i + 1] = out.natural[i];
        const std::uint32_t previous = cluster;
        if (p.starts_cluster(i)) cluster = i;
        if (p.is_space(i)) {
            if (ink && gap == n) gap = i;
            continue;
        }
        if (gap != n) {
            ++out.count[i + 1];
            out.natural[i + 1] += p.before[i] - p.before[gap];
            gap = n;
        } else if (ink && cluster == i && spaced_out(p.characters[i]) && spaced_out(p.characters[previous])) {
            ++out.count[i + 1];
            out.natural[i + 1] += limits.ideographic;
        }
        ink = true;
    }
    return out;
}

Looseness PlaceSums::of(std::uint32_t s, std::uint32_t e, std::int64_t width, const Limits &limits) const
{
    Looseness out;
    out.places = e > s + 1 ? count[e] - count[s + 1] : 0;
    const std::int64_t room = room_of(width, static_cast<int>(limits.width / 64));
    if (room == 0) return out;
    // A line that cannot stretch is as bad as one with a single space to
    // take its room.
    const std::int64_t widths = out.places ? natural[e] - natural[s + 1] : limits.space;
    // Products and a quotient of doubles, correctly rounded everywhere (no
    // sum that a compiler could fuse), so that every machine finds the same.
    const double ratio = static_cast<double>(room) / static_cast<double>(std::max<std::int64_t>(widths / 2, 1));
    out.badness = static_cast<std::int64_t>(std::min(100.0 * ratio * ratio * ratio, 1e8));
    return out;
}

} // namespace inkview
