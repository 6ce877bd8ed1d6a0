// Finding the package document: the container file's rootfiles first, the
// first ".opf" entry after them.
#include "package_document.h"

#include <optional>
#include <string_view>
#include <vector>

#include <libxml/xmlreader.h>

#include "helpers/ascii.h"
#include "helpers/owners_xml.h"
#include "helpers/xml_attribute.h"
#include "helpers/owners_zip.h"
#include "helpers/zip_name_index.h"
#include "xml_prescan.h"

namespace epub_container {

namespace {

using helpers::Failure;
using helpers::Result;

constexpr std::string_view container_name = "META-INF/container.xml";
// Deflate gives at most about 1032 bytes for one: a declared size beyond
// that is a lie, refused before anything is inflated.
constexpr zip_uint64_t max_inflate_ratio = 1040;

// The entry's index: the name exactly (libzip's hash table), else ignoring
// ASCII case, through the index of folded names, built on the first
// look-up that needs it and kept for the others.
std::optional<zip_uint64_t> locate(zip_t *archive, const std::string &name,
                                   std::optional<helpers::ZipNameIndex> &folded)
{
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    if (index >= 0) return static_cast<zip_uint64_t>(index);
    if (!folded) folded.emplace(archive);
    return folded->find(name);
}

Result<std::string> read_container(zip_t *archive, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return Failure{"no size in the archive"};
    if (stat.size > max_container_bytes) return Failure{"larger than 1 MiB"};
    if ((stat.valid & ZIP_STAT_COMP_SIZE) && stat.size / max_inflate_ratio > stat.comp_size)
        return Failure{"larger than its compressed bytes can give"};
    const owned::ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) return Failure{zip_error_strerror(zip_get_error(archive))};
    std::string text(static_cast<std::size_t>(stat.size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const zip_int64_t got = zip_fread(file.get(), text.data() + done, text.size() - done);
        if (got <= 0) return Failure{"cannot be read whole"};
        done += static_cast<std::size_t>(got);
    }
    // One more read meets the end of the data, where libzip checks the CRC.
    char beyond;
    if (zip_fread(file.get(), &beyond, 1) != 0) return Failure{"does not match its CRC or size"};
    return text;
}

// The full-path of the first max_rootfiles rootfile elements, in order.
Result<std::vector<std::string>> rootfile_paths(const std::string &text)
{
    const xml_prescan::Report scanned = xml_prescan::scan(text);
    if (!scanned.allowed) return Failure{scanned.reason};
    if (scanned.most_attributes > xml_prescan::start_tag_attribute_limit)
        return Failure{"has a start tag of more attributes than any real document"};
    if (!xml_prescan::parseable(scanned)) return Failure{"would take the parser longer than any real document"};
    const owned::XmlReader reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) return Failure{"cannot be given to the XML reader"};
    std::vector<std::string> paths;
    int status = 0;
    while (paths.size() < max_rootfiles && (status = xmlTextReaderRead(reader.get())) == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
        const xmlNode *node = xmlTextReaderCurrentNode(reader.get());
        if (node && std::string_view(reinterpret_cast<const char *>(node->name)) == "rootfile")
            paths.push_back(helpers::unexpanded_attribute(node, "full-path"));
    }
    if (status < 0) return Failure{"is not well-formed XML"};
    return paths;
}

// The entry that the container file names, or why there is none.
Result<std::string> named_by_container(zip_t *archive)
{
    const std::string name(container_name);
    std::optional<helpers::ZipNameIndex> folded;
    const std::optional<zip_uint64_t> index = locate(archive, name, folded);
    if (!index) return Failure{"no entry \"" + name + "\""};
    const Result<std::string> text = read_container(archive, *index);
    if (!text) return Failure{"\"" + name + "\" " + text.reason()};
    const Result<std::vector<std::string>> paths = rootfile_paths(*text);
    if (!paths) return Failure{"\"" + name + "\" " + paths.reason()};
    for (const std::string &path : *paths) {
        if (path.empty()) continue;
        if (const std::optional<zip_uint64_t> entry = locate(archive, path, folded))
            if (const char *held = zip_get_name(archive, *entry, 0)) return std::string(held);
    }
    return Failure{"\"" + name + "\" names no rootfile that the archive holds"};
}

std::optional<std::string> first_opf_entry(zip_t *archive)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0);
        if (name && helpers::ends_with_nocase(name, ".opf")) return std::string(name);
    }
    return std::nullopt;
}

} // namespace

Result<std::string> package_document_name(zip_t *archive)
{
    Result<std::string> named = named_by_container(archive);
    if (named) return named;
    if (std::optional<std::string> first = first_opf_entry(archive)) return std::move(*first);
    return Failure{"no package document: " + named.reason() + ", and no entry name ends in \".opf\""};
}

} // namespace epub_container
