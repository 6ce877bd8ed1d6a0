// Running text: the line breaks of a whole paragraph chosen at once, so
// that every line but its last is justified and loose lines are rare.
// Internal to inkview.
#pragma once

#include <vector>

#include "text/hyphen_places.h"
#include "text/justification.h"
#include "text/line_pieces.h"

namespace inkview {

// Breaks one paragraph of running text into lines. Of all the ways to
// break it at its opportunities (UAX #14 and soft hyphens), the one with
// the fewest demerits is taken: each line but the last costs the square of
// a small constant plus its badness, a hyphen more, two hyphenated lines
// in a row and a hyphen before the last line more again, and a last line
// shorter than a sixth of the width more. When that leaves a line looser
// than a gap of one and a half spaces, the dictionary's places (`hyphens`)
// are offered too, and the paragraph is broken again; the dictionary is
// only read then. A word wider than the line is split between clusters, at
// the dictionary's places first, as few times as can be. Every line but the
// last that has a place to stretch is justified, however loose.
std::vector<Span> build_paragraph(const Paragraph &p, const Lines &lines, Limits limits, const HyphenPlaces &hyphens);

} // namespace inkview
