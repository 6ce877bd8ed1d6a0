// Breaking one shaped paragraph into lines. Internal to inkview.
#pragma once

#include <cstdint>
#include <vector>

#include "text/hyphen_places.h"
#include "text/justification.h"
#include "text/line_pieces.h"

namespace inkview {

// Breaks one paragraph into lines. Spaces at a break belong to no line.
// Running text takes a hyphen where the dictionary allows one, and only
// where the line would not justify without it (nor is the paragraph's
// last); a word wider than the line is broken at the furthest of its
// dictionary's places that fits, else between clusters.
std::vector<Span> break_paragraph(const Paragraph &p, const Lines &lines, Limits limits, bool running,
                                  const HyphenPlaces &hyphens);

} // namespace inkview
