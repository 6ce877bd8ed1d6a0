// The scan that every XML document goes through before libxml2 sees it:
// the package document that bookinfo reads, and the container file,
// package documents and SVG pictures that the host library's cover lookup
// reads. One pass over the bytes, linear in their number whatever they
// hold, that
//
// - lets a document type declaration carry an internal subset only of
//   comments and general entity declarations whose literal is plain text:
//   no "<", no "%", no entity reference but character references, and no
//   character reference that stands for "<" or "&". Parameter entities,
//   attribute list, element and notation declarations, external entities
//   and processing instructions in the subset are refused, and so are more
//   than max_entities declarations or more than max_entity_bytes of
//   literals in all. What libxml2 would build from anything else (default
//   attributes on every element, declarations inside parameter entities,
//   entity trees of millions of nodes) is so never asked of it;
// - refuses encodings whose bytes below 0x80 are not ASCII (UCS-4, EBCDIC,
//   UTF-7 and the like), in which the scan could not see the markup that
//   the parser sees, and reads UTF-16 as the parser does;
// - counts the attributes of each start tag and estimates from above the
//   tree nodes that libxml2 builds, for callers that bound either;
// - estimates from above the work libxml2 and its callers do beyond one
//   look a byte, in one figure that parseable() holds to one budget for
//   every document: each node built; each namespace declaration looked
//   through for each element and attribute name (libxml2 walks the
//   declarations in scope, newest first, for every name; the scan counts
//   every declaration made so far as in scope); each pair of attributes of
//   a start tag (libxml2 checks each attribute against the ones before
//   it); and each byte that entity references stand for, summed over
//   every reference, for the readers that expand them.
//
// A document the scan lets through may still be malformed: the parser
// refuses it then. The scan only has to see everything the parser would
// accept, and to stay linear on any bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace xml_prescan {

// Far above any real internal subset: none of the books we know has one.
inline constexpr std::size_t max_entities = 1024;
inline constexpr std::size_t max_entity_bytes = std::size_t{1} << 20;

// Far above any real start tag. libxml2 checks a start tag's attributes
// against each other and appends each one by walking the element's list,
// both quadratic in their number: at this count a few milliseconds.
inline constexpr std::size_t start_tag_attribute_limit = 4096;

// The weights of parser_work, in units of about a nanosecond of libxml2's
// time on a PC, and the budget: about a quarter of a second of parsing.
// Real documents stay far below it: the costliest of the test corpus, an
// SVG picture, takes under a five-hundredth of it.
inline constexpr std::uint64_t node_work = 128;
inline constexpr std::uint64_t namespace_lookup_work = 8;
inline constexpr std::uint64_t attribute_pair_work = 2;
inline constexpr std::uint64_t expanded_byte_work = 1;
inline constexpr std::uint64_t parser_work_limit = std::uint64_t{1} << 28;

struct Report {
    bool allowed = false;                // false: the document must not be parsed
    const char *reason = nullptr;        // why not: "has a parameter entity"
    std::size_t nodes = 0;               // an estimate from above of the tree's nodes
    std::size_t most_attributes = 0;     // in one start tag
    std::size_t work = 0;                // bytes looked at, each look counted
    bool internal_subset = false;        // the document type declaration has one
    std::uint64_t namespace_lookups = 0; // declarations looked through, in all
    std::uint64_t attribute_pairs = 0;   // summed over start tags
    std::uint64_t expanded_bytes = 0;    // that entity references stand for
    std::uint64_t parser_work = 0;       // the weighted sum of the four estimates
};

Report scan(std::string_view document) noexcept;

// Allowed, no start tag over start_tag_attribute_limit, and parser_work
// within parser_work_limit.
bool parseable(const Report &report) noexcept;

} // namespace xml_prescan
