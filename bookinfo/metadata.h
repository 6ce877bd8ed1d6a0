// The package metadata reader: fills BookMetadata from the parsed package
// document by matching every element of the tree against a fixed set of
// rules, by local name and wherever it stands.
#pragma once

#include <libxml/tree.h>

// Walks node, its following siblings and everything below them, parents
// before children, and writes the matching elements' values into
// BookMetadata. document resolves entity references in element texts.
void collect_metadata(xmlNode *node, xmlDoc *document) noexcept;
