// Where running text may take a hyphen. Internal to inkview.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "text/hyphenation.h"
#include "text/shaping.h"

namespace inkview {

// Where running text may be hyphenated: at a place q, a break between
// characters q - 1 and q that shows a hyphen. `words` are the words of
// letters in a script that writes hyphens, outside URLs, e-mail addresses
// and words with digits, in order, whose dictionary points are looked up
// when a line needs them; `forced` marks every place inside them (where a
// word wider than the line is split). Empty when the text is not running
// text.
struct HyphenPlaces {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> words;
    std::vector<std::uint8_t> forced;
    const Hyphenator *hyphenator = nullptr;
};
// The places of a paragraph, for a dictionary (null: only forced ones).
HyphenPlaces hyphen_places(const Paragraph &p, const Hyphenator *hyphenator);

} // namespace inkview
