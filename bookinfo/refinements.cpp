// The table of EPUB 3 refinements: gathered with a budget, looked up by
// the refined element's id and the property.
#include "refinements.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "bounded_text.h"
#include "metadata.h"
#include "metadata_values.h"

namespace metadata {

namespace {

// Ids and properties longer than these match nothing the reader looks for,
// and a refinement's value goes at most into a field of 1024 bytes.
constexpr std::size_t id_limit = 1024;
constexpr std::size_t property_limit = 64;
constexpr std::size_t refinement_value_capacity = 1024;

using Key = std::pair<std::string_view, std::string_view>;

Key key(const Refinement &entry) { return {entry.id, entry.property}; }

void add_refinement(Refinements &refinements, std::size_t &held, xmlNode *element, xmlDoc *document)
{
    if (!named(element, "meta") || held > refinements_budget) return;
    bounded::Value refines = attribute_value(element, "refines", 1 + id_limit + 1);
    const bounded::Value property = attribute_value(element, "property", property_limit + 1);
    if (!refines.present || !property.present || !refines.text.starts_with('#')) return;
    if (refines.text.size() > 1 + id_limit || property.text.size() > property_limit) return;
    // Read over the window of any other value, leading white space
    // included: skipping it unread would let an entity of white space,
    // referenced a million times, hold the reader for minutes. An empty
    // meta element refines too, to an empty value.
    const bounded::Value text =
        bounded::list_text(document, element->children, refinement_value_capacity * white_space_room + 1);
    refinements.push_back({refines.text.substr(1), property.text, collapsed(text.text), element});
    held += refinements.back().id.size() + refinements.back().property.size() + refinements.back().value.size();
}

// The first refinements of the element's id with that property, at most
// limit of them.
std::vector<const Refinement *> refinements_of(const Refinements &refinements, xmlNode *element,
                                               std::string_view property, std::size_t limit)
{
    std::vector<const Refinement *> found;
    const bounded::Value id = attribute_value(element, "id", id_limit + 1);
    if (!id.present || id.text.size() > id_limit) return found;
    const Key wanted{id.text, property};
    auto entry = std::lower_bound(refinements.begin(), refinements.end(), wanted,
                                  [](const Refinement &each, const Key &k) { return key(each) < k; });
    for (; entry != refinements.end() && key(*entry) == wanted && found.size() < limit; ++entry)
        found.push_back(&*entry);
    return found;
}

} // namespace

Refinements gather_refinements(xmlNode *node, xmlDoc *document)
{
    Refinements refinements;
    std::size_t held = 0;
    auto add = [&refinements, &held, document](xmlNode *element) {
        add_refinement(refinements, held, element, document);
    };
    walk_elements(node, add);
    std::stable_sort(refinements.begin(), refinements.end(),
                     [](const Refinement &a, const Refinement &b) { return key(a) < key(b); });
    return refinements;
}

const Refinement *find_refinement(const Refinements &refinements, xmlNode *element, std::string_view property)
{
    const std::vector<const Refinement *> found = refinements_of(refinements, element, property, 1);
    return found.empty() ? nullptr : found.front();
}

std::vector<const Refinement *> find_refinements(const Refinements &refinements, xmlNode *element,
                                                 std::string_view property, std::size_t limit)
{
    return refinements_of(refinements, element, property, limit);
}

} // namespace metadata
