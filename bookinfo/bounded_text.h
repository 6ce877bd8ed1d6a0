// Element texts and attribute values read with a bound. libxml2's
// xmlNodeListGetString and xmlGetProp build the whole value, expanding
// every entity reference afresh and concatenating piece by piece: a small
// document that references one large entity thousands of times, or holds
// millions of sibling texts, makes them work for minutes and take
// gigabytes for a value of which a field keeps a kilobyte. These readers
// give the same texts, entity references expanded, but stop as soon as
// capacity bytes are collected, so the work follows the capacity and not
// the document.
#pragma once

#include <cstddef>
#include <string>

#include <libxml/tree.h>

namespace bounded {

// A value's first bytes. present is false where libxml2's call would have
// returned null.
struct Value {
    std::string text; // at most the capacity asked for
    bool present = false;
};

// Whether white space (space, tab, line feed, vertical tab, form feed,
// carriage return) at the start of a text counts against the capacity.
enum class Leading { kept, space_skipped };

// The text of xmlNodeListGetString(document, list, 1): the contents of the
// text and CDATA nodes of list and its following siblings (not of their
// children), entity references replaced by their entities' texts; null
// when none of them holds text. With Leading::space_skipped, the same text
// without its leading white space.
Value list_text(xmlDoc *document, const xmlNode *list, std::size_t capacity, Leading leading = Leading::kept) noexcept;

// The value of xmlGetProp(element, name): the first attribute of that
// local name in any namespace, else the default the internal subset
// declares for it; null when neither exists.
Value attribute(const xmlNode *element, const char *name, std::size_t capacity) noexcept;

// The value of one attribute node, as xmlGetNoNsProp gives it for that
// node's own name: always present, "" without text.
Value attribute_node(const xmlAttr *attribute, std::size_t capacity) noexcept;

// Bytes copied into values and nodes visited so far in this process, so
// that tests can check the bound on work.
struct Work {
    std::size_t bytes_copied = 0;
    std::size_t nodes_visited = 0;
};
Work work_done() noexcept;

} // namespace bounded
