// What the cover reader and the SVG check need before and around libxml2:
// a scan that keeps pathological start tags from the parser, and an owner
// for libxml2's streaming reader. Internal to inkview.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include <libxml/xmlreader.h>

namespace inkview::services {

// libxml2 checks a start tag's attributes against each other and appends
// each one by walking the element's list of them, both quadratic in their
// number, and no parser option bounds that: a few hundred kilobytes of
// attributes on one tag keep it busy for seconds. Far above any real tag.
inline constexpr std::size_t max_start_tag_attributes = 4096;

// Whether some start tag holds more than max_start_tag_attributes
// attributes: "=" signs outside quoted values, comments, CDATA sections,
// processing instructions and declarations. Linear in the text.
bool has_crowded_start_tag(std::string_view text);

struct XmlReaderFree {
    void operator()(xmlTextReader *reader) const { xmlFreeTextReader(reader); }
};
using XmlReader = std::unique_ptr<xmlTextReader, XmlReaderFree>;

} // namespace inkview::services
