// The lines of the detail block that tell what the book declares of its
// accessibility (BookAccessibility), in the page's language: how it can be
// read, the standard it meets, how to move through it, its rich content,
// its hazards and the publisher's summary. A line appears only when the
// book declares something it speaks of; a book that declares nothing gets
// none.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace page {

struct Language;

// The height of a text as the detail block sets it.
using MeasureText = std::function<int(const char *text)>;

// The summary line, "<label> : <summary>", cut after a word with an
// ellipsis when it would take more than three lines by measure (or when
// the summary was cut on reading). Without a measure it is not cut.
std::string summary_line(const char *label, std::string_view summary, bool was_cut, const MeasureText &measure);

// Appends each line, with its newline, to block.
void append_accessibility_lines(std::span<char> block, const Language &language, const MeasureText &measure);

} // namespace page
