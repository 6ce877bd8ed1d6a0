// How the package metadata reader reads names and values from the parsed
// package document. Dublin Core elements are matched by their local name
// whatever their prefix (dc:title, opf:title and title are all "title");
// attributes likewise by local name in any namespace.
//
// Every text and attribute value comes from the tree through these, and
// only its first bytes (see bounded_text.h): a field keeps at most its size
// less the terminator, cut on a character boundary, and one byte more than
// that is all the cut needs to see; a comparison needs one byte more than
// the value it compares with. A value whose white space collapses is read
// over a window of white_space_room times that, so that the runs it loses
// do not leave its field short: real values' indentation is a small part of
// them, and a value whose white space fills the window ends early.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "bounded_text.h"

namespace metadata {

template <std::size_t N> constexpr std::size_t capacity_of(const char (&)[N]) { return N; }

template <std::size_t N> std::span<char> as_field(char (&field)[N]) { return {field, N}; }

constexpr std::size_t white_space_room = 4;

enum class Spaces { as_written, collapsed };

// Whether the element's local name is name.
bool named(xmlNode *element, const char *name);

// Each run of white space one space, none at either end.
std::string collapsed(std::string_view text);

// White space alone is no text: the field stays as it was, as it does for
// an empty element.
bounded::Value collapsed(bounded::Value value);

// The element's direct text and CDATA children, entity references replaced;
// child elements contribute nothing. Absent when the element has no child,
// or no text among its children.
bounded::Value element_text(xmlNode *element, xmlDoc *document, std::size_t capacity,
                            Spaces spaces = Spaces::collapsed);

// The attribute of that local name in any namespace, or under an undeclared
// prefix (opf:role on a document that never declares opf); absent when
// there is none.
bounded::Value attribute_value(xmlNode *element, const char *name, std::size_t capacity);

bool attribute_is(xmlNode *element, const char *name, std::string_view value);

// Whether text begins with prefix, letters compared in any ASCII case.
bool starts_with_letters(std::string_view text, std::string_view prefix);

// Candidates for a field, one slot for each form the value may take, in
// the order of precedence; of each form the first in document order counts.
inline void keep_first(std::optional<std::string> &slot, std::string_view value)
{
    if (!slot) slot = std::string(value);
}

// The first slot that holds a value, in the slots' order of precedence.
template <std::size_t N>
const std::optional<std::string> *first_found(const std::array<std::optional<std::string>, N> &slots)
{
    for (const std::optional<std::string> &slot : slots)
        if (slot) return &slot;
    return nullptr;
}

// Visits node, its following siblings and everything below them, parents
// before children. An entity reference's children are the entity's
// declaration, shared by every reference and chained to the other
// declarations of the DTD: walking into it would leave the element's subtree
// and visit the same content once per reference. Its text still reaches the
// element's value through element_text.
template <typename Visit> void walk_elements(xmlNode *node, Visit &visit)
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) visit(node);
        if (node->children && node->type != XML_ENTITY_REF_NODE) walk_elements(node->children, visit);
    }
}

} // namespace metadata
