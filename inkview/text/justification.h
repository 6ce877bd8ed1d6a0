// Justification of running text: where a line takes its extra room (the
// gaps between words, and between Chinese and Japanese characters) and how
// much. Internal to inkview.
#pragma once

#include <cstdint>
#include <vector>

#include "text/shaping.h"

namespace inkview {

// How far past the width the prefix sums look for a line that may still fit
// once its edges are shaped on their own; the natural width of a space in
// the font and of the room between two Chinese or Japanese characters that
// justification measures its stretch against (26.6).
struct Limits {
    std::int64_t width = 0, slack = 0;
    std::int64_t space = 0, ideographic = 0;
};

// Where a justified line [s, e) takes its extra room: after the last space
// of each gap between words (spaces before the first word are an indent,
// not a gap), and between two Chinese or Japanese characters; each place
// is the cluster that the room follows, in logical order, so that the room
// lands between the same two words whatever the line's direction. Thai,
// Lao, Khmer and Burmese words, which the text does not space, take none.
struct StretchPlaces {
    std::vector<std::uint32_t> after;
    std::int64_t narrowest = 0; // the natural width of the narrowest place
    std::int64_t natural = 0;   // the natural widths of all places
};

StretchPlaces stretch_places(const Paragraph &p, std::uint32_t s, std::uint32_t e, const Limits &limits);

// The room that a justified line leaves to share out (26.6, whole pixels).
std::int64_t room_of(std::int64_t width, int w);

// How loose line [s, e) of a given width is when it is stretched to the
// full width: its badness, 100 times the cube of the ratio of the room it
// takes to its places' stretch (half their natural width; a line without
// places counts as one with a single space; at most 10^8),
// and how many places it has.
struct Looseness {
    std::int64_t badness = 0;
    std::size_t places = 0;
};

// The places of a whole paragraph as prefix sums over its positions: how
// many places, and their natural widths, lie before each. A line [s, e)
// whose first character is not a space (or that starts the paragraph) has
// the places of stretch_places(p, s, e) at the positions between s and e.
struct PlaceSums {
    std::vector<std::uint32_t> count;
    std::vector<std::int64_t> natural;
    Looseness of(std::uint32_t s, std::uint32_t e, std::int64_t width, const Limits &limits) const;
};
PlaceSums place_sums(const Paragraph &p, const Limits &limits);

} // namespace inkview
