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
//
// Package documents are written by hand and by tools that wrap and indent
// their values ("Copyright 2015\n    License: ..."): in every value but the
// description, which keeps its markup's white space for the flattener, each
// run of white space becomes one space and none is left at either end.
#include "metadata.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bookinfo.h"
#include "bounded_text.h"
#include "fixed_text.h"
#include "helpers/ascii.h"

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
// Every text and attribute value comes from the tree through these, and
// only its first bytes (see bounded_text.h): a field keeps at most its size
// less the terminator, cut on a character boundary, and one byte more than
// that is all the cut needs to see; a comparison needs one byte more than
// the value it compares with. A value whose white space collapses is read
// over a window of white_space_room times that, so that the runs it loses
// do not leave its field short: real values' indentation is a small part of
// them, and a value whose white space fills the window ends early.

template <std::size_t N> constexpr std::size_t capacity_of(const char (&)[N]) { return N; }

constexpr std::size_t white_space_room = 4;

enum class Spaces { as_written, collapsed };

// Each run of white space one space, none at either end.
std::string collapsed(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    bool gap = false;
    for (const char byte : text) {
        if (text::is_space(byte)) {
            gap = !out.empty();
            continue;
        }
        if (gap) out += ' ';
        gap = false;
        out += byte;
    }
    return out;
}

// White space alone is no text: the field stays as it was, as it does for
// an empty element.
bounded::Value collapsed(bounded::Value value)
{
    value.text = collapsed(value.text);
    value.present = value.present && !value.text.empty();
    return value;
}

// The element's direct text and CDATA children, entity references replaced;
// child elements contribute nothing. Absent when the element has no child,
// or no text among its children.
bounded::Value element_text(xmlNode *element, xmlDoc *document, std::size_t capacity,
                            Spaces spaces = Spaces::collapsed)
{
    if (!element->children) return {};
    if (spaces == Spaces::as_written) return bounded::list_text(document, element->children, capacity);
    return collapsed(bounded::list_text(document, element->children, capacity * white_space_room));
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

bool starts_with_letters(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && helpers::equal_nocase(text.substr(0, prefix.size()), prefix);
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

struct Refinement {
    std::string id;
    std::string property;
    std::string value; // the meta element's text, its white space collapsed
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
    // Read over the window of any other value, leading white space
    // included: skipping it unread would let an entity of white space,
    // referenced a million times, hold the reader for minutes. An empty
    // meta element refines too, to an empty value.
    const bounded::Value text =
        bounded::list_text(document, element->children, refinement_value_capacity * white_space_room + 1);
    refinements.push_back({refines.text.substr(1), property.text, collapsed(text.text), element});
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

// The kinds of identifier that may hold the ISBN when none has the scheme
// "ISBN", in the order they are taken; of each kind the first in document
// order counts.
enum IsbnForm : std::size_t {
    urn_or_onix,     // "urn:isbn:...", or refined with ONIX code 15 or 02
    isbn_named,      // scheme "isbn" in another letter case, or refined as type "ISBN"
    isbn_prefixed,   // "ISBN:..."
    isbn_by_number,  // nothing but a valid ISBN-13 or ISBN-10 number
    isbn_form_count,
};

// The dates of an OPF 2 package, told apart by their event, in the order
// they are taken; of each kind the first in document order counts.
enum DateKind : std::size_t {
    original_publication,
    publication,          // "publication" or "issued"
    other_date,           // no event, or one of another name
    modification,         // "modification" or "creation": only when no other date exists
    date_kind_count,
};

// What one call of collect_metadata carries through its walk.
struct Walk {
    xmlDoc *document;
    const Refinements &refinements;

    TitleFrom title = TitleFrom::nothing;
    // Joined fields cut at their capacity: nothing more goes in behind a cut.
    std::array<const char *, 4> sealed{};
    std::size_t sealed_count = 0;
    // The EPUB 3 series and ISBN, kept for the fields the OPF 2 forms leave
    // empty. collection: the first series collection with a text.
    xmlNode *collection = nullptr;
    std::string collection_text{};
    std::array<std::optional<std::string>, isbn_form_count> isbn{};
    std::array<std::optional<std::string>, date_kind_count> dates{};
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
// one, should a book mark several); otherwise the first title does, in
// every version of the package: EPUB 3 makes the first one the main title,
// and the tools that write OPF 2 put a subtitle or an edition after it. A
// title without text counts for nothing.
void take_title(Walk &walk, xmlNode *element)
{
    const bounded::Value value = element_text(element, walk.document, capacity_of(BookMetadata.title));
    if (!value.present) return;
    const bool main = refined_as(walk, element, "title-type", "main");
    if (walk.title == TitleFrom::the_main_title) return;
    if (!main && walk.title == TitleFrom::a_title) return;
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

// "ISBN:978...", "isbn: 978...": the number after the prefix.
std::optional<std::string_view> after_isbn_prefix(std::string_view text)
{
    constexpr std::string_view prefix = "isbn:";
    if (!starts_with_letters(text, prefix)) return std::nullopt;
    text.remove_prefix(prefix.size());
    if (text.starts_with(' ')) text.remove_prefix(1);
    return text;
}

// An ISBN-13 (prefix 978 or 979) or ISBN-10 (last digit X allowed) whose
// check digit is right, once its hyphens and spaces are left out.
bool valid_isbn_number(std::string_view text)
{
    std::string digits;
    for (const char byte : text) {
        if (byte == '-' || byte == ' ') continue;
        if (digits.size() == 13) return false;
        digits += byte;
    }
    auto digit = [&digits](std::size_t i) { return digits[i] >= '0' && digits[i] <= '9'; };
    auto value = [&digits](std::size_t i) { return digits[i] - '0'; };
    if (digits.size() == 13) {
        if (!digits.starts_with("978") && !digits.starts_with("979")) return false;
        int sum = 0;
        for (std::size_t i = 0; i < 13; ++i) {
            if (!digit(i)) return false;
            sum += value(i) * (i % 2 == 0 ? 1 : 3);
        }
        return sum % 10 == 0;
    }
    if (digits.size() == 10) {
        int sum = 0;
        for (std::size_t i = 0; i < 10; ++i) {
            const int weight = static_cast<int>(10 - i);
            if (i == 9 && digits[i] == 'X')
                sum += 10 * weight;
            else if (digit(i))
                sum += value(i) * weight;
            else
                return false;
        }
        return sum % 11 == 0;
    }
    return false;
}

bool named_isbn(const Walk &walk, xmlNode *identifier)
{
    const bounded::Value scheme = attribute_value(identifier, "scheme", 5);
    if (scheme.present && helpers::equal_nocase(scheme.text, "isbn")) return true;
    const Refinement *type = find_refinement(walk.refinements, identifier, "identifier-type");
    return type && helpers::equal_nocase(type->value, "isbn");
}

void keep_first(std::optional<std::string> &slot, std::string_view value)
{
    if (!slot) slot = std::string(value);
}

// Notes what the identifier offers to each form of ISBN it matches.
void note_isbn(Walk &walk, xmlNode *element)
{
    constexpr std::string_view urn = "urn:isbn:";
    const bounded::Value text = element_text(element, walk.document, urn.size() + capacity_of(BookMetadata.isbn));
    if (!text.present) return;
    const std::string_view value = text.text;
    if (starts_with_letters(value, urn))
        keep_first(walk.isbn[urn_or_onix], value.substr(urn.size()));
    else if (onix_isbn(walk, element))
        keep_first(walk.isbn[urn_or_onix], value);
    const std::optional<std::string_view> prefixed = after_isbn_prefix(value);
    if (named_isbn(walk, element)) keep_first(walk.isbn[isbn_named], prefixed.value_or(value));
    if (prefixed) keep_first(walk.isbn[isbn_prefixed], *prefixed);
    if (valid_isbn_number(value)) keep_first(walk.isbn[isbn_by_number], value);
}

// --- dates -----------------------------------------------------------------

DateKind date_kind(xmlNode *date)
{
    constexpr std::size_t longest_event = std::string_view("original-publication").size();
    const bounded::Value event = attribute_value(date, "event", longest_event + 1);
    if (!event.present) return other_date;
    if (event.text == "original-publication") return original_publication;
    if (event.text == "publication" || event.text == "issued") return publication;
    if (event.text == "modification" || event.text == "creation") return modification;
    return other_date;
}

void note_date(Walk &walk, xmlNode *element)
{
    const bounded::Value value = element_text(element, walk.document, capacity_of(BookMetadata.date));
    if (value.present) keep_first(walk.dates[date_kind(element)], value.text);
}

// The first slot that holds a value, in the slots' order of precedence.
template <std::size_t N>
const std::optional<std::string> *first_found(const std::array<std::optional<std::string>, N> &slots)
{
    for (const std::optional<std::string> &slot : slots)
        if (slot) return &slot;
    return nullptr;
}

void fill_left_empty(const Walk &walk)
{
    if (walk.collection) {
        if (text::empty(BookMetadata.series)) text::assign(BookMetadata.series, walk.collection_text);
        const Refinement *position = find_refinement(walk.refinements, walk.collection, "group-position");
        if (position && text::empty(BookMetadata.series_index)) text::assign(BookMetadata.series_index, position->value);
    }
    if (const auto *isbn = first_found(walk.isbn); isbn && text::empty(BookMetadata.isbn))
        text::assign(BookMetadata.isbn, **isbn);
}

// The year of the date that counts: its first four bytes, or fewer where
// the fourth byte would split a character.
void take_date(const Walk &walk)
{
    const auto *date = first_found(walk.dates);
    if (!date) return;
    const std::string_view value = **date;
    text::assign(BookMetadata.date, value.substr(0, text::fitting_prefix(value, 4)));
}

// --- the other fields ------------------------------------------------------

enum class Source { text, content_attribute };
enum class Write { replace, join };

struct Rule {
    const char *element;
    const char *attribute; // null: no condition on attributes
    const char *attribute_value;
    Source source;
    Write write;
    std::span<char> (*field)();
    Spaces spaces = Spaces::collapsed;
};

// Rules differ in element name or attribute value, so at most one applies
// to an element; the first match ends the search.
const Rule rules[] = {
    {"language", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.language); }},
    {"publisher", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.publisher); }},
    {"rights", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.rights); }},
    {"source", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.source); }},
    {"description", nullptr, nullptr, Source::text, Write::replace,
     [] { return as_field(BookMetadata.description); }, Spaces::as_written},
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
    if (rule.source == Source::content_attribute)
        return collapsed(attribute_value(element, "content", capacity * white_space_room));
    return element_text(element, document, capacity, rule.spaces);
}

void write_value(Walk &walk, const Rule &rule, std::string_view value)
{
    const std::span<char> field = rule.field();
    switch (rule.write) {
    case Write::replace: text::assign(field, value); break;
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
    if (named(element, "date")) return note_date(walk, element);
    if (named(element, "meta")) note_collection(walk, element);
    if (named(element, "identifier")) note_isbn(walk, element);
    apply_rules(walk, element);
}

} // namespace

void collect_metadata(xmlNode *node, xmlDoc *document) noexcept
{
    // The refinements' table is the only memory of the reader's own; should
    // it not fit, the fields found so far are kept.
    try {
        const Refinements refinements = gather_refinements(node, document);
        Walk walk{document, refinements};
        auto each = [&walk](xmlNode *element) { visit(walk, element); };
        walk_elements(node, each);
        take_date(walk);
        fill_left_empty(walk);
    } catch (const std::bad_alloc &) {
    }
}
