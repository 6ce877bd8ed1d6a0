// Names and values of the package document as the metadata reader sees
// them: local names, collapsed white space, bounded texts and attributes.
#include "metadata_values.h"

#include "fixed_text.h"
#include "helpers/ascii.h"

namespace metadata {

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

} // namespace

bool named(xmlNode *element, const char *name) { return xmlStrcmp(local_part(element->name), xml(name)) == 0; }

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

bounded::Value collapsed(bounded::Value value)
{
    value.text = collapsed(value.text);
    value.present = value.present && !value.text.empty();
    return value;
}

bounded::Value element_text(xmlNode *element, xmlDoc *document, std::size_t capacity, Spaces spaces)
{
    if (!element->children) return {};
    if (spaces == Spaces::as_written) return bounded::list_text(document, element->children, capacity);
    return collapsed(bounded::list_text(document, element->children, capacity * white_space_room));
}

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

} // namespace metadata
