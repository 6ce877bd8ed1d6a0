// The package metadata reader. Dublin Core elements are matched by their
// local name whatever their prefix (dc:title, opf:title and title are all
// "title"); attributes likewise by local name in any namespace. Every value
// is cut to its field's capacity on a UTF-8 character boundary, joined lists
// included, so no book can write past a field.
//
// Two generations of package documents say the same things differently.
// OPF 2 puts a creator's role in an attribute and its series in calibre's
// meta elements; EPUB 3 says it in refinements, meta elements that point at
// another element by its id:
//
//   <dc:creator id="c1">Herman Melville</dc:creator>
//   <meta refines="#c1" property="role" scheme="marc:relators">aut</meta>
//
// The reader first gathers every refinement of the document, then walks it
// once with both forms in view; the EPUB 3 series and ISBN forms only fill
// what the OPF 2 forms left empty.
#include "metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bookinfo.h"
#include "bounded_text.h"
#include "fixed_text.h"

BookMetadataRecord BookMetadata;

namespace {

const xmlChar *xml(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

// libxml2 splits a prefix off a name only when the document declares it; an
// undeclared one stays in the name ("dc:title" on an element without
// namespace). Such a name counts by its part after the colon.
const xmlChar *local_part(const xmlChar *name)
{
    const xmlChar *colon = xmlStrchr(name, ':');
    return colon ? colon + 1 : name;
}

bool named(xmlNode *element, const char *name) { return xmlStrcmp(local_part(element->name), xml(name)) == 0; }

// --- reading values --------------------------------------------------------
// Every text and attribute value comes from the tree through these two, and
// only its first capacity bytes (see bounded_text.h): a field keeps at most
// its size less the terminator, cut on a character boundary, and one byte
// more than that is all the cut needs to see; a comparison needs one byte
// more than the value it compares with.

template <std::size_t N> constexpr std::size_t capacity_of(const char (&)[N]) { return N; }

// The element's direct text and CDATA children, entity references replaced;
// child elements contribute nothing. Absent when the element has no child,
// or no text among its children.
bounded::Value element_text(xmlNode *element, xmlDoc *document, std::size_t capacity,
                            bounded::Leading leading = bounded::Leading::kept)
{
    if (!element->children) return {};
    return bounded::list_text(document, element->children, capacity, leading);
}

// The attribute of that local name in any namespace, or under an undeclared
// prefix (opf:role on a document that never declares opf); absent when
// there is none.
bounded::Value attribute_value(xmlNode *element, const char *name, std::size_t capacity)
{
    if (bounded::Value value = bounded::attribute(element, name, capacity); value.present) return value;
    for (xmlAttr *attribute = element->properties; attribute; attribute = attribute->next)
        if (!attribute->ns && xmlStrcmp(local_part(attribute->name), xml(name)) == 0)
            return bounded::attribute_node(attribute, capacity);
    return {};
}

bool attribute_is(xmlNode *element, const char *name, std::string_view value)
{
    const bounded::Value found = attribute_value(element, name, value.size() + 1);
    return found.present && found.text == value;
}

// --- the walk --------------------------------------------------------------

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

// --- refinements -----------------------------------------------------------

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text::is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && text::is_space(text.back())) text.remove_suffix(1);
    return text;
}

struct Refinement {
    std::string id;
    std::string property;
    std::string value; // the meta element's text, trimmed
    xmlNode *element;  // for its other attributes (an identifier type's scheme)
};

// Ids and properties longer than these match nothing the reader looks for,
// and a refinement's value goes at most into a field of 1024 bytes.
constexpr std::size_t id_limit = 1024;
constexpr std::size_t property_limit = 64;
constexpr std::size_t refinement_value_capacity = 1024;

using Refinements = std::vector<Refinement>;

std::pair<std::string_view, std::string_view> key(const Refinement &entry) { return {entry.id, entry.property}; }

void add_refinement(Refinements &refinements, std::size_t &held, xmlNode *element, xmlDoc *document)
{
    if (!named(element, "meta") || held > refinements_budget) return;
    bounded::Value refines = attribute_value(element, "refines", 1 + id_limit + 1);
    const bounded::Value property = attribute_value(element, "property", property_limit + 1);
    if (!refines.present || !property.present || !refines.text.starts_with('#')) return;
    if (refines.text.size() > 1 + id_limit || property.text.size() > property_limit) return;
    // Trimmed as the whole text would be: leading white space is not read,
    // and a text cut at the capacity keeps its end (only white space beyond
    // the cut, which is never read, would have been trimmed there).
    const bounded::Value text =
        element_text(element, document, refinement_value_capacity + 1, bounded::Leading::space_skipped);
    const std::string_view value =
        text.text.size() > refinement_value_capacity ? std::string_view(text.text) : trimmed(text.text);
    refinements.push_back({refines.text.substr(1), property.text, std::string(value), element});
    held += refinements.back().id.size() + refinements.back().property.size() + refinements.back().value.size();
}

// Every meta element with refines="#ID" and a property, sorted by (ID,
// property). The sort is stable, so of several refinements of one pair the
// first in document order is the one found, and the one that counts.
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

// The refinement of the element's id with that property, or null.
const Refinement *find_refinement(const Refinements &refinements, xmlNode *element, std::string_view property)
{
    const bounded::Value id = attribute_value(element, "id", id_limit + 1);
    if (!id.present || id.text.size() > id_limit) return nullptr;
    const std::pair<std::string_view, std::string_view> wanted{id.text, property};
    const auto found = std::lower_bound(refinements.begin(), refinements.end(), wanted,
                                        [](const Refinement &entry, const auto &k) { return key(entry) < k; });
    return found != refinements.end() && key(*found) == wanted ? &*found : nullptr;
}

// --- fields ----------------------------------------------------------------

template <std::size_t N> std::span<char> as_field(char (&field)[N]) { return {field, N}; }

std::span<char> authors() { return as_field(BookMetadata.authors); }
std::span<char> translators() { return as_field(BookMetadata.translators); }
std::span<char> illustrators() { return as_field(BookMetadata.illustrators); }

enum class TitleFrom { nothing, a_title, the_main_title };

// What one call of collect_metadata carries through its walk.
struct Walk {
    xmlDoc *document;
    const Refinements &refinements;
    bool first_title_wins; // EPUB 3: the first title is the main one

    TitleFrom title = TitleFrom::nothing;
    // Joined fields cut at their capacity: nothing more goes in behind a cut.
    std::array<const char *, 4> sealed{};
    std::size_t sealed_count = 0;
    // The EPUB 3 series and ISBN, kept for the fields the OPF 2 forms leave
    // empty. collection: the first series collection with a text.
    xmlNode *collection = nullptr;
    std::string collection_text{};
    bool isbn_found = false;
    std::string isbn{};
};

bool is_sealed(const Walk &walk, std::span<char> field)
{
    const auto end = walk.sealed.begin() + static_cast<std::ptrdiff_t>(walk.sealed_count);
    return std::find(walk.sealed.begin(), end, field.data()) != end;
}

// "A", then "A, B": values in document order, the whole list cut at the
// field's capacity, after which the field takes nothing more (a later short
// value could otherwise still fit in the few bytes a cut on a character
// boundary leaves free).
void join(Walk &walk, std::span<char> field, std::string_view value)
{
    if (is_sealed(walk, field)) return;
    const std::size_t before = text::length(field);
    std::size_t wanted = value.size();
    if (!text::empty(field)) {
        text::append(field, ", ");
        wanted += 2;
    }
    text::append(field, value);
    if (text::length(field) - before < wanted && walk.sealed_count < walk.sealed.size())
        walk.sealed[walk.sealed_count++] = field.data();
}

bool refined_as(const Walk &walk, xmlNode *element, std::string_view property, std::string_view value)
{
    const Refinement *found = find_refinement(walk.refinements, element, property);
    return found && found->value == value;
}

// --- titles ----------------------------------------------------------------

// A title marked main by its refinement wins wherever it stands (the first
// one, should a book mark several). Otherwise an EPUB 3 package's first
// title is its main one; older packages give the last word to the last
// title. A title without text counts for nothing.
void take_title(Walk &walk, xmlNode *element)
{
    const bounded::Value value = element_text(element, walk.document, capacity_of(BookMetadata.title));
    if (!value.present) return;
    const bool main = refined_as(walk, element, "title-type", "main");
    if (walk.title == TitleFrom::the_main_title) return;
    if (!main && walk.title == TitleFrom::a_title && walk.first_title_wins) return;
    text::assign(BookMetadata.title, value.text);
    walk.title = main ? TitleFrom::the_main_title : TitleFrom::a_title;
}

// --- creators and contributors ---------------------------------------------

struct RoleRow {
    const char *role; // MARC relator code
    std::span<char> (*field)();
    bool for_contributors;
};

// A contributor is never an author, whatever its role says.
constexpr RoleRow role_rows[] = {
    {"aut", authors, false},
    {"trl", translators, true},
    {"ill", illustrators, true},
};

// The codes are three letters: one byte more tells a longer role.
constexpr std::size_t role_capacity = 4;

const RoleRow *row_for(std::string_view role, bool contributor)
{
    for (const RoleRow &row : role_rows)
        if (role == row.role && (row.for_contributors || !contributor)) return &row;
    return nullptr;
}

// The role attribute when there is one (compared exactly: "AUT" or "edt" go
// nowhere), else the role refinement, else none: a creator who states no
// role is the book's author, a contributor without one is left out.
const RoleRow *person_row(const Walk &walk, xmlNode *element, bool contributor)
{
    if (const bounded::Value role = attribute_value(element, "role", role_capacity); role.present)
        return row_for(role.text, contributor);
    if (const Refinement *role = find_refinement(walk.refinements, element, "role")) return row_for(role->value, contributor);
    return contributor ? nullptr : row_for("aut", false);
}

void take_person(Walk &walk, xmlNode *element, bool contributor)
{
    const RoleRow *row = person_row(walk, element, contributor);
    if (!row) return;
    const bounded::Value value = element_text(element, walk.document, row->field().size());
    if (value.present) join(walk, row->field(), value.text);
}

// --- the EPUB 3 series and ISBN --------------------------------------------

void note_collection(Walk &walk, xmlNode *element)
{
    if (walk.collection || !attribute_is(element, "property", "belongs-to-collection")) return;
    const Refinement *type = find_refinement(walk.refinements, element, "collection-type");
    if (type && type->value != "series") return;
    bounded::Value text = element_text(element, walk.document, capacity_of(BookMetadata.series));
    if (!text.present) return;
    walk.collection = element;
    walk.collection_text = std::move(text.text);
}

// ONIX code list 5 names identifier types; 15 is the ISBN-13, 02 the ISBN-10.
bool onix_isbn(const Walk &walk, xmlNode *identifier)
{
    const Refinement *type = find_refinement(walk.refinements, identifier, "identifier-type");
    return type && (type->value == "15" || type->value == "02") &&
           attribute_is(type->element, "scheme", "onix:codelist5");
}

void note_isbn(Walk &walk, xmlNode *element)
{
    if (walk.isbn_found) return;
    constexpr std::string_view urn = "urn:isbn:";
    const bounded::Value text = element_text(element, walk.document, urn.size() + capacity_of(BookMetadata.isbn));
    if (!text.present) return;
    std::string_view value = text.text;
    if (xmlStrncasecmp(xml(text.text.c_str()), xml(urn.data()), static_cast<int>(urn.size())) == 0)
        value.remove_prefix(urn.size());
    else if (!onix_isbn(walk, element))
        return;
    walk.isbn = value;
    walk.isbn_found = true;
}

void fill_left_empty(const Walk &walk)
{
    if (walk.collection) {
        if (text::empty(BookMetadata.series)) text::assign(BookMetadata.series, walk.collection_text);
        const Refinement *position = find_refinement(walk.refinements, walk.collection, "group-position");
        if (position && text::empty(BookMetadata.series_index)) text::assign(BookMetadata.series_index, position->value);
    }
    if (walk.isbn_found && text::empty(BookMetadata.isbn)) text::assign(BookMetadata.isbn, walk.isbn);
}

// --- the other fields ------------------------------------------------------

enum class Source { text, content_attribute };
enum class Write { replace, join, year };

struct Rule {
    const char *element;
    const char *attribute; // null: no condition on attributes
    const char *attribute_value;
    Source source;
    Write write;
    std::span<char> (*field)();
};

// Rules differ in element name or attribute value, so at most one applies
// to an element; the first match ends the search.
const Rule rules[] = {
    {"language", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.language); }},
    {"publisher", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.publisher); }},
    {"rights", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.rights); }},
    {"source", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.source); }},
    {"description", nullptr, nullptr, Source::text, Write::replace,
     [] { return as_field(BookMetadata.description); }},
    {"date", nullptr, nullptr, Source::text, Write::year, [] { return as_field(BookMetadata.date); }},
    {"subject", nullptr, nullptr, Source::text, Write::join, [] { return as_field(BookMetadata.subjects); }},
    {"meta", "name", "calibre:series", Source::content_attribute, Write::replace,
     [] { return as_field(BookMetadata.series); }},
    {"meta", "name", "calibre:series_index", Source::content_attribute, Write::replace,
     [] { return as_field(BookMetadata.series_index); }},
    {"identifier", "scheme", "ISBN", Source::text, Write::replace, [] { return as_field(BookMetadata.isbn); }},
};

bool rule_matches(const Rule &rule, xmlNode *element)
{
    if (!named(element, rule.element)) return false;
    return !rule.attribute || attribute_is(element, rule.attribute, rule.attribute_value);
}

// The value the rule takes, absent when the rule does not apply after all
// (no text to take, no content attribute); the field then stays as it was.
bounded::Value rule_value(const Rule &rule, xmlNode *element, xmlDoc *document)
{
    const std::size_t capacity = rule.field().size();
    if (rule.source == Source::content_attribute) return attribute_value(element, "content", capacity);
    return element_text(element, document, capacity);
}

void write_value(Walk &walk, const Rule &rule, std::string_view value)
{
    const std::span<char> field = rule.field();
    switch (rule.write) {
    case Write::replace: text::assign(field, value); break;
    case Write::year: text::assign(field, value.substr(0, text::fitting_prefix(value, 4))); break;
    case Write::join: join(walk, field, value); break;
    }
}

void apply_rules(Walk &walk, xmlNode *element)
{
    for (const Rule &rule : rules) {
        if (!rule_matches(rule, element)) continue;
        const bounded::Value value = rule_value(rule, element, walk.document);
        if (value.present) write_value(walk, rule, value.text);
        return;
    }
}

void visit(Walk &walk, xmlNode *element)
{
    if (named(element, "title")) return take_title(walk, element);
    if (named(element, "creator")) return take_person(walk, element, false);
    if (named(element, "contributor")) return take_person(walk, element, true);
    if (named(element, "meta")) note_collection(walk, element);
    if (named(element, "identifier")) note_isbn(walk, element);
    apply_rules(walk, element);
}

bool epub3_package(xmlDoc *document)
{
    xmlNode *root = document ? xmlDocGetRootElement(document) : nullptr;
    if (!root) return false;
    const bounded::Value version = attribute_value(root, "version", 1);
    return version.present && version.text == "3";
}

} // namespace

void collect_metadata(xmlNode *node, xmlDoc *document) noexcept
{
    // The refinements' table is the only memory of the reader's own; should
    // it not fit, the fields found so far are kept.
    try {
        const Refinements refinements = gather_refinements(node, document);
        Walk walk{document, refinements, epub3_package(document)};
        auto each = [&walk](xmlNode *element) { visit(walk, element); };
        walk_elements(node, each);
        fill_left_empty(walk);
    } catch (const std::bad_alloc &) {
    }
}
