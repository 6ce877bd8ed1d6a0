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
};

StretchPlaces stretch_places(const Paragraph &p, std::uint32_t s, std::uint32_t e, const Limits &limits);

// The room that a justified line leaves to share out (26.6, whole pixels).
std::int64_t room_of(std::int64_t width, int w);

// Whether line [s, e) of a given width is justified: each of its places
// grows by the same amount, to at most one and a half times its natural
// width and a small share more (an eighth, a pixel at least). A line with one place or none, or that would
// need more, is set flush to its start side, like the paragraph's last;
// a line is never set tighter than its natural width.
bool justifies(const Paragraph &p, std::uint32_t s, std::uint32_t e, std::int64_t width, const Limits &limits);

} // namespace inkview
