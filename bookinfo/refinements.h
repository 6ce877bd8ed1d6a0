// EPUB 3 refinements: meta elements that qualify another element of the
// package document by its id, in place of OPF 2's attributes:
//
//   <dc:creator id="c1">Herman Melville</dc:creator>
//   <meta refines="#c1" property="role" scheme="marc:relators">aut</meta>
//
// They are gathered once, before the walk over the document, into a table
// sorted by (id, property) that the walk looks up.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <libxml/tree.h>

namespace metadata {

struct Refinement {
    std::string id;
    std::string property;
    std::string value; // the meta element's text, its white space collapsed
    xmlNode *element;  // for its other attributes (an identifier type's scheme)
};

using Refinements = std::vector<Refinement>;

// Every meta element with refines="#ID" and a property, sorted by (ID,
// property). The sort is stable, so of several refinements of one pair the
// first in document order is the one found, and the one that counts.
Refinements gather_refinements(xmlNode *node, xmlDoc *document);

// The refinement of the element's id with that property, or null.
const Refinement *find_refinement(const Refinements &refinements, xmlNode *element, std::string_view property);

// The first refinements of the element's id with that property, in
// document order, at most limit of them: a document may refine one id any
// number of times, and each element that has the id looks them up.
std::vector<const Refinement *> find_refinements(const Refinements &refinements, xmlNode *element,
                                                 std::string_view property, std::size_t limit);

} // namespace metadata
