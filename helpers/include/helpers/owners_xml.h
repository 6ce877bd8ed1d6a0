// Owners for libxml2's resources: a parsed document, a string that
// libxml2 allocated, a streaming reader. For code that links libxml2.
#pragma once

#include <memory>

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>
#include <libxml/xmlreader.h>

namespace owned {

struct XmlDocumentFree {
    void operator()(xmlDoc *document) const noexcept { xmlFreeDoc(document); }
};
using XmlDocument = std::unique_ptr<xmlDoc, XmlDocumentFree>;

// xmlFree is a variable (the allocator libxml2 was set up with), so it is
// called, never taken as the deleter itself.
struct XmlStringFree {
    void operator()(xmlChar *string) const noexcept { xmlFree(string); }
};
using XmlString = std::unique_ptr<xmlChar, XmlStringFree>;

struct XmlReaderFree {
    void operator()(xmlTextReader *reader) const noexcept { xmlFreeTextReader(reader); }
};
using XmlReader = std::unique_ptr<xmlTextReader, XmlReaderFree>;

} // namespace owned
