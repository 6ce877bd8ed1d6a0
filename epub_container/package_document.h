// The package document of an EPUB container: the first rootfile that
// META-INF/container.xml names and the archive holds (of its first
// max_rootfiles rootfile elements), else the first entry, in the archive's
// index order, whose name ends in ".opf" in any letter case. The container
// file is the format's own pointer to the package document; the name alone
// is the way back for archives whose container file is missing, broken or
// points at nothing.
//
// container.xml is read bounded (its declared size against a limit before
// anything is inflated, its CRC checked) and passes the scan of every XML
// document (xml_prescan.h) before libxml2's reader streams through it,
// without network access or entity expansion.
#pragma once

#include <cstddef>
#include <string>

#include <zip.h>

#include "helpers/result.h"

namespace epub_container {

inline constexpr zip_uint64_t max_container_bytes = 1u << 20;
inline constexpr std::size_t max_rootfiles = 8;

// The package document's entry name as the archive holds it (its letter
// case), or why there is none.
helpers::Result<std::string> package_document_name(zip_t *archive);

} // namespace epub_container
