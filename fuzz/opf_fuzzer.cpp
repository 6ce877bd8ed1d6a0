// Feeds each input twice: as a package document, scanned and parsed the
// way loading does and read by collect_metadata (then its description, if any,
// flattened), and as a description handed straight to the flattener. The
// static records start empty for every input, as they do for every run of
// the program.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include <libxml/parser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "description.h"
#include "fixed_text.h"
#include "loading.h"
#include "metadata.h"

namespace {

void reset_records()
{
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    std::memset(DescriptionText, 0, sizeof DescriptionText);
    text_pending = 0;
}

void as_package_document(const std::uint8_t *data, std::size_t size)
{
    reset_records();
    if (!package_document_parseable({reinterpret_cast<const char *>(data), size})) return;
    owned::silence_xml_errors();
    const owned::XmlDocument tree(
        xmlReadMemory(reinterpret_cast<const char *>(data), static_cast<int>(size), "noname.xml", nullptr, 0));
    if (!tree) return;
    collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
    if (!text::empty(BookMetadata.description)) flatten_description();
    xmlCleanupParser();
}

void as_description(const std::uint8_t *data, std::size_t size)
{
    reset_records();
    text::assign(BookMetadata.description, {reinterpret_cast<const char *>(data), size});
    if (!text::empty(BookMetadata.description)) flatten_description();
    xmlCleanupParser();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 20) return 0;
    as_package_document(data, size);
    as_description(data, size);
    return 0;
}
