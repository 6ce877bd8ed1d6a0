// The package metadata reader. Dublin Core elements are matched by their
// local name whatever their prefix (dc:title, opf:title and title are all
// "title"); attributes likewise by local name in any namespace. Every value
// is cut to its field's capacity on a UTF-8 character boundary, joined lists
// included, so no book can write past a field.
#include "metadata.h"

#include <cstring>
#include <span>
#include <string_view>

#include "bookinfo.h"
#include "c_resources.h"
#include "fixed_text.h"

BookMetadataRecord BookMetadata;

namespace {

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

template <std::size_t N> std::span<char> as_field(char (&field)[N]) { return {field, N}; }

// Rules differ in element name or attribute value, so at most one applies
// to an element; the first match ends the search.
const Rule rules[] = {
    {"title", nullptr, nullptr, Source::text, Write::replace, [] { return as_field(BookMetadata.title); }},
    {"creator", "role", "aut", Source::text, Write::join, [] { return as_field(BookMetadata.authors); }},
    {"creator", "role", "trl", Source::text, Write::join, [] { return as_field(BookMetadata.translators); }},
    {"creator", "role", "ill", Source::text, Write::join, [] { return as_field(BookMetadata.illustrators); }},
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

const xmlChar *xml(const char *text) { return reinterpret_cast<const xmlChar *>(text); }

std::string_view view(const xmlChar *text)
{
    return text ? std::string_view(reinterpret_cast<const char *>(text)) : std::string_view();
}

bool attribute_is(xmlNode *element, const char *name, const char *value)
{
    const owned::XmlString found(xmlGetProp(element, xml(name)));
    return found && xmlStrcmp(found.get(), xml(value)) == 0;
}

bool rule_matches(const Rule &rule, xmlNode *element)
{
    if (xmlStrcmp(element->name, xml(rule.element)) != 0) return false;
    return !rule.attribute || attribute_is(element, rule.attribute, rule.attribute_value);
}

// The value the rule takes, or null when the rule does not apply after all
// (no child to take a text from, no content attribute). An element whose
// children hold no text at all yields null too and leaves its field as it
// was, like an element without children.
owned::XmlString rule_value(const Rule &rule, xmlNode *element, xmlDoc *document)
{
    if (rule.source == Source::content_attribute) return owned::XmlString(xmlGetProp(element, xml("content")));
    if (!element->children) return nullptr;
    return owned::XmlString(xmlNodeListGetString(document, element->children, 1));
}

void write_value(const Rule &rule, std::string_view value)
{
    const std::span<char> field = rule.field();
    switch (rule.write) {
    case Write::replace: text::assign(field, value); break;
    case Write::year: text::assign(field, value.substr(0, text::fitting_prefix(value, 4))); break;
    case Write::join:
        if (!text::empty(field)) text::append(field, ", ");
        text::append(field, value);
        break;
    }
}

void apply_rules(xmlNode *element, xmlDoc *document)
{
    for (const Rule &rule : rules) {
        if (!rule_matches(rule, element)) continue;
        const owned::XmlString value = rule_value(rule, element, document);
        if (value) write_value(rule, view(value.get()));
        return;
    }
}

} // namespace

void collect_metadata(xmlNode *node, xmlDoc *document) noexcept
{
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) apply_rules(node, document);
        // An entity reference's children are the entity's declaration, shared
        // by every reference and chained to the other declarations of the
        // DTD: walking into it would leave the element's subtree and visit
        // the same content once per reference. Its text still reaches the
        // element's value through xmlNodeListGetString.
        if (node->children && node->type != XML_ENTITY_REF_NODE) collect_metadata(node->children, document);
    }
}
