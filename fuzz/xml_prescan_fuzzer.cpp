// The scan of XML documents against libxml2 itself: every input the scan
// lets through is parsed as the readers parse it (no network, entities
// kept as references), and what libxml2 built must be what the scan
// promised. Its internal subset holds only comments and internal general
// entities of plain text, no more of them than the scan allows; and each
// estimate is at least what the tree shows: the nodes, the namespace
// declarations in scope for each element and attribute name, the pairs of
// each element's attributes and declarations, and the text that the
// entity references stand for. A break of any of these aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "helpers/owners_xml.h"
#include "xml_prescan.h"

namespace {

void ignore_error(void *, const char *, ...) {}
void ignore_structured(void *, const xmlError *) {}

struct Seen {
    std::uint64_t nodes = 0;
    std::uint64_t namespaces = 0; // declared so far, in document order
    std::uint64_t lookups = 0;
    std::uint64_t pairs = 0;
    std::uint64_t expanded = 0;
};

// A reference's children are its entity's declaration.
void reference(const xmlNode *node, Seen &seen)
{
    const auto *entity = reinterpret_cast<const xmlEntity *>(node->children);
    if (entity && entity->content) seen.expanded += std::strlen(reinterpret_cast<const char *>(entity->content));
}

void walk(const xmlNode *node, Seen &seen)
{
    for (; node; node = node->next) {
        ++seen.nodes;
        if (node->type == XML_ENTITY_REF_NODE) reference(node, seen);
        if (node->type != XML_ELEMENT_NODE) continue;
        std::uint64_t attributes = 0, declarations = 0;
        for (const xmlNs *ns = node->nsDef; ns; ns = ns->next) ++declarations;
        for (const xmlAttr *attribute = node->properties; attribute; attribute = attribute->next) {
            ++attributes;
            ++seen.nodes;
            for (const xmlNode *child = attribute->children; child; child = child->next) {
                ++seen.nodes;
                if (child->type == XML_ENTITY_REF_NODE) reference(child, seen);
            }
        }
        seen.namespaces += declarations;
        seen.lookups += seen.namespaces * (1 + attributes + declarations);
        seen.pairs += (attributes + declarations) * (attributes + declarations);
        walk(node->children, seen);
    }
}

void check_subset(const xmlDtd *subset)
{
    if (!subset) return;
    std::size_t entities = 0;
    for (const xmlNode *declaration = subset->children; declaration; declaration = declaration->next) {
        if (declaration->type == XML_COMMENT_NODE) continue;
        if (declaration->type != XML_ENTITY_DECL) std::abort(); // an attribute list, element, notation, PI
        const auto *entity = reinterpret_cast<const xmlEntity *>(declaration);
        if (entity->etype != XML_INTERNAL_GENERAL_ENTITY) std::abort();
        if (entity->content && std::strpbrk(reinterpret_cast<const char *>(entity->content), "<&")) std::abort();
        if (++entities > xml_prescan::max_entities) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string_view document(reinterpret_cast<const char *>(data), size);
    const xml_prescan::Report report = xml_prescan::scan(document);
    if (!report.allowed) return 0;
    xmlSetGenericErrorFunc(nullptr, ignore_error);
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(ignore_structured));
    const owned::XmlDocument tree(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, XML_PARSE_NONET));
    if (!tree) return 0;
    check_subset(tree->intSubset);
    Seen seen;
    walk(tree->children, seen);
    if (seen.nodes > report.nodes + 1) std::abort(); // the document type node
    if (seen.lookups > report.namespace_lookups) std::abort();
    if (seen.pairs > report.attribute_pairs) std::abort();
    if (seen.expanded > report.expanded_bytes) std::abort();
    return 0;
}
