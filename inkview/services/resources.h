// Owners for the C resources that the device services use: file
// descriptors (descriptor.h), libxml2 documents and strings.
// Internal to inkview.
#pragma once

#include <cstddef>
#include <memory>

#include <libxml/tree.h>

#include "services/descriptor.h"

namespace inkview::services {

struct XmlDocFree {
    void operator()(xmlDoc *doc) const { xmlFreeDoc(doc); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocFree>;

struct XmlStringFree {
    void operator()(xmlChar *text) const { xmlFree(text); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

} // namespace inkview::services
