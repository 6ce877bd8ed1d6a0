// Owners for the C resources that the device services use: file
// descriptors (helpers/owners.h), libzip archives and files, libxml2
// documents and strings.
// Internal to inkview.
#pragma once

#include <cstddef>
#include <memory>

#include <libxml/tree.h>
#include <zip.h>

#include "helpers/owners.h"

namespace inkview::services {

struct ZipClose {
    void operator()(zip_t *archive) const { zip_discard(archive); } // read only: nothing to write back
};
using ZipArchive = std::unique_ptr<zip_t, ZipClose>;

struct ZipFileClose {
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileClose>;

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlStringFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

} // namespace inkview::services
