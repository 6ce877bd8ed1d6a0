// The package metadata reader: fills BookMetadata from the parsed package
// document by matching every element of the tree against a fixed set of
// rules, by local name and wherever it stands, with the refinements of
// EPUB 3 packages (meta elements that qualify another element by its id)
// read beside the attributes of OPF 2 ones.
#pragma once

#include <cstddef>

#include <libxml/tree.h>

// Bytes of ids, properties and texts the reader's table of refinements may
// hold; what a document refines beyond that (no real book comes near) is
// not read.
constexpr std::size_t refinements_budget = std::size_t{16} << 20;

// Whether the description collect_metadata last wrote was longer than
// BookMetadata.description holds, and so cut.
extern bool description_cut;

// Walks node, its following siblings and everything below them, parents
// before children, and writes the matching elements' values into
// BookMetadata. document resolves entity references in element texts.
void collect_metadata(xmlNode *node, xmlDoc *document) noexcept;
