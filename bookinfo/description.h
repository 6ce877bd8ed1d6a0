// The description flattener: turns the HTML of BookMetadata.description
// into the plain text of DescriptionText, with a line feed at each line
// break element and after each block element that holds text.
#pragma once

#include <libxml/tree.h>

enum class FlattenStatus { done, expression_failed, parse_failed };

// 1 while text has been appended since the last block element's line feed.
extern int text_pending;

// Changes BookMetadata.description in place (for markup: line feeds to
// spaces, white-space runs collapsed) and appends to DescriptionText.
FlattenStatus flatten_description() noexcept;

// Replaces every byte from of the terminated text by to.
void replace_char(char *text, char from, char to) noexcept;

// Collapses every run of white space of the terminated text to the run's
// first character.
void squeeze_whitespace(char *text) noexcept;

// Visits node and its following siblings children-first; elements' children
// before the element itself, siblings in document order.
void walk_post_order(xmlNode *node, void (*visit)(xmlNode *)) noexcept;

// What one node adds to DescriptionText.
void flatten_node(xmlNode *node) noexcept;
