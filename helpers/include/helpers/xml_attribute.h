// An attribute's value as the covers' and the container's readers take it,
// from the libxml2 reader's node: its text children alone, whatever its
// namespace, and nothing when a child is an entity reference, which those
// readers never expand. Included only by code that links libxml2.
#pragma once

#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace helpers {

inline std::string unexpanded_attribute(const xmlNode *node, std::string_view name)
{
    for (const xmlAttr *each = node->properties; each; each = each->next) {
        if (name != reinterpret_cast<const char *>(each->name)) continue;
        std::string value;
        for (const xmlNode *child = each->children; child; child = child->next) {
            if (child->type != XML_TEXT_NODE) return "";
            if (child->content) value += reinterpret_cast<const char *>(child->content);
        }
        return value;
    }
    return "";
}

} // namespace helpers
