// The package metadata reader: the walk over the package document, the
// titles, the people and their roles, the series, and the rule table for
// the fields taken as they are written. Every value is cut to its field's
// capacity on a UTF-8 character boundary, joined lists included, so no book
// can write past a field.
//
// Two generations of package documents say the same things differently.
// OPF 2 puts a creator's role in an attribute and its series in calibre's
// meta elements; EPUB 3 says it in refinements (refinements.h). The reader
// first gathers every refinement of the document, then walks it once with
// both forms in view; the EPUB 3 series and ISBN forms only fill what the
// OPF 2 forms left empty.
//
// Package documents are written by hand and by tools that wrap and indent
// their values ("Copyright 2015\n    License: ..."): in every value but the
// description, which keeps its markup's white space for the flattener, each
// run of white space becomes one space and none is left at either end.
#include "metadata.h"

#include <algorithm>
#include <array>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility.h"
#include "bookinfo.h"
#include "dates.h"
#include "fixed_text.h"
#include "isbn.h"
#include "metadata_values.h"
#include "refinements.h"

BookMetadataRecord BookMetadata;
bool description_cut;

namespace {

using namespace metadata;

// --- fields ----------------------------------------------------------------

std::span<char> authors() { return as_field(BookMetadata.authors); }
std::span<char> translators() { return as_field(BookMetadata.translators); }
std::span<char> illustrators() { return as_field(BookMetadata.illustrators); }

enum class TitleFrom { nothing, a_title, the_main_title };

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
    IsbnCandidates isbn{};
    DateCandidates dates{};
    // The rules of mode Write::first that have taken their value, by index.
    std::array<bool, 16> first_taken{};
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

// Which of the role rows a person fills, one flag per row.
using Roles = std::array<bool, std::size(role_rows)>;

void add_role(Roles &roles, std::string_view role, bool contributor)
{
    if (const RoleRow *row = row_for(role, contributor)) roles[static_cast<std::size_t>(row - role_rows)] = true;
}

// Role refinements looked at for one person; a real book gives two or three.
constexpr std::size_t roles_looked_at = 16;

// The role attribute when there is one (compared exactly: "AUT" or "edt" go
// nowhere), else every role refinement (a writer who also drew the book is
// its author and its illustrator), else none: a creator who states no role
// is the book's author, a contributor without one is left out.
Roles person_roles(const Walk &walk, xmlNode *element, bool contributor)
{
    Roles roles{};
    if (const bounded::Value role = attribute_value(element, "role", role_capacity); role.present) {
        add_role(roles, role.text, contributor);
        return roles;
    }
    const std::vector<const Refinement *> refined =
        find_refinements(walk.refinements, element, "role", roles_looked_at);
    for (const Refinement *role : refined) add_role(roles, role->value, contributor);
    if (refined.empty() && !contributor) add_role(roles, "aut", false);
    return roles;
}

void take_person(Walk &walk, xmlNode *element, bool contributor)
{
    const Roles roles = person_roles(walk, element, contributor);
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (!roles[i]) continue;
        const std::span<char> field = role_rows[i].field();
        const bounded::Value value = element_text(element, walk.document, field.size());
        if (value.present) join(walk, field, value.text);
    }
}

// --- the EPUB 3 series ------------------------------------------------------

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

void fill_left_empty(const Walk &walk)
{
    if (walk.collection) {
        if (text::empty(BookMetadata.series)) text::assign(BookMetadata.series, walk.collection_text);
        const Refinement *position = find_refinement(walk.refinements, walk.collection, "group-position");
        if (position && text::empty(BookMetadata.series_index))
            text::assign(BookMetadata.series_index, position->value);
    }
    if (const std::string *isbn = walk.isbn.best(); isbn && text::empty(BookMetadata.isbn))
        text::assign(BookMetadata.isbn, *isbn);
}

// --- the other fields ------------------------------------------------------

enum class Source { text, content_attribute };
// replace: the last element wins; first: the first element with a value
// wins (as with titles, the first is the book's main one); join: a list.
enum class Write { replace, first, join };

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
    {"language", nullptr, nullptr, Source::text, Write::first, [] { return as_field(BookMetadata.language); }},
    {"publisher", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.publisher); }},
    {"rights", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.rights); }},
    {"source", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.source); }},
    {"description", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.description); },
     Spaces::as_written},
    {"subject", nullptr, nullptr, Source::text, Write::join, [] { return as_field(BookMetadata.subjects); }},
    {"meta", "name", "calibre:series", Source::content_attribute, Write::replace,
     [] { return as_field(BookMetadata.series); }},
    {"meta", "name", "calibre:series_index", Source::content_attribute, Write::replace,
     [] { return as_field(BookMetadata.series_index); }},
    {"identifier", "scheme", "ISBN", Source::text, Write::replace, [] { return as_field(BookMetadata.isbn); }},
};

static_assert(std::size(rules) <= std::tuple_size_v<decltype(Walk::first_taken)>);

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
    case Write::replace:
        text::assign(field, value);
        if (field.data() == BookMetadata.description) description_cut = value.size() >= field.size();
        break;
    case Write::first: {
        bool &taken = walk.first_taken[static_cast<std::size_t>(&rule - rules)];
        if (!taken) text::assign(field, value);
        taken = true;
        break;
    }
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
    if (named(element, "date")) return walk.dates.note(element, walk.document);
    accessibility::note(element, walk.document);
    if (named(element, "meta")) note_collection(walk, element);
    if (named(element, "identifier")) walk.isbn.note(element, walk.document, walk.refinements);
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
        walk.dates.write_year();
        fill_left_empty(walk);
    } catch (const std::bad_alloc &) {
    }
}
