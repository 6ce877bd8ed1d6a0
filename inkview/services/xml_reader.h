// An owner for libxml2's streaming reader, which the cover reader and the
// SVG check use once the scan of every XML document (xml_prescan.h) has
// let a document through. Internal to inkview.
#pragma once

#include <memory>

#include <libxml/xmlreader.h>

namespace inkview::services {

struct XmlReaderFree {
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using XmlReader = std::unique_ptr<xmlTextReader, XmlReaderFree>;

} // namespace inkview::services
