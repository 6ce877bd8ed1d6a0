// A scan of the package document's bytes before libxml2 parses it. The
// parser checks the attributes of a start tag against each other and
// appends each one by walking the element's list of them, both quadratic
// in their number, and no parser option bounds that: a few hundred
// kilobytes of attributes on one tag keep it busy for seconds. The tree it
// builds costs over a hundred bytes a node, so a 16 MiB document of empty
// elements would take gigabytes. The scan counts both and the loader
// refuses a document over either limit as one that does not parse.
#pragma once

#include <cstddef>
#include <string_view>

// Far above any real start tag, and a few milliseconds of the parser's time.
constexpr std::size_t start_tag_attribute_limit = 4096;

// Tree nodes the parser may build: elements, attributes (with their value
// nodes), texts, entity references, comments, CDATA sections and
// processing instructions. Real package documents stay under a tenth of
// this; at the limit the tree takes about 130 MiB.
constexpr std::size_t tree_node_limit = 1'000'000;

struct MarkupCounts {
    std::size_t nodes = 0;           // an estimate from above of the tree's nodes
    std::size_t most_attributes = 0; // in one start tag
};

// Counts the markup of document, and of the replacement texts that its
// entity declarations write out, which the parser turns into nodes too.
// Quoted values, comments, CDATA sections and processing instructions are
// passed over whole, so no "<" or "=" inside them is taken for markup.
MarkupCounts count_markup(std::string_view document) noexcept;

bool within_parser_limits(const MarkupCounts &counts) noexcept;
