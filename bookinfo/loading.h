// Start-up and package loading: from the command line to the records that
// the page shows. Every failure is fatal and carries the one message the
// program shows for it; the caller shows it and ends.
#pragma once

#include <cstddef>
#include <string_view>

#include "helpers/result.h"
#include "xml_prescan.h"

// Loaded, or the fatal message the program shows, as its reason.
using LoadResult = helpers::Result<void>;

// Largest package document read: far above any real one, and a guard
// against an entry that claims (or inflates to) gigabytes.
constexpr std::size_t package_document_limit = 16u * 1024 * 1024;

// Tree nodes the parser may build: elements, attributes (with their value
// nodes), texts, entity references, comments, CDATA sections and
// processing instructions. libxml2's tree costs over a hundred bytes a
// node; real package documents stay under a tenth of this, and at the
// limit the tree takes about 130 MiB.
constexpr std::size_t tree_node_limit = 1'000'000;

// Whether the package document may be given to libxml2: the scan every XML
// document goes through (xml_prescan.h) lets it through, and its tree
// stays under tree_node_limit. A document refused here is one that does
// not parse.
inline bool package_document_parseable(std::string_view document) noexcept
{
    const xml_prescan::Report report = xml_prescan::scan(document);
    return xml_prescan::parseable(report) && report.nodes <= tree_node_limit;
}

// The argument, the container, the package document, its metadata and the
// description: BookPath, BookMetadata and DescriptionText. Uses no device
// service.
LoadResult load_package(int argc, char **argv) noexcept;

// BookCover: the device's cover of the book, else the built-in placeholder.
void fetch_cover(const char *path) noexcept;

// HandlerList from a comma-separated program list (null or empty: none).
// Empty names between commas are entries; a trailing comma adds none.
// Names beyond the table's 50, and names longer than 127 bytes, are
// dropped rather than cut: a cut name would name another application.
void split_handler_list(const char *programs) noexcept;

// Everything before the event loop: load_package, then the cover and the
// applications registered for the book's type.
LoadResult load_book(int argc, char **argv) noexcept;
