// Breaking a shaped paragraph of text set flush into lines, one line at a
// time. Internal to inkview.
#pragma once

#include <cstdint>
#include <vector>

#include "text/justification.h"
#include "text/line_pieces.h"

namespace inkview {

// Breaks one paragraph of text set flush into lines: each ends at the
// furthest break opportunity whose text fits, spaces at a break belonging
// to no line; a word wider than the line is split between clusters, as
// many as fit and at least one.
std::vector<Span> break_flush(const Paragraph &p, const Lines &lines, Limits limits);

} // namespace inkview
