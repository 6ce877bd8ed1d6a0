// Book covers from EPUB containers. The package document is the one that
// META-INF/container.xml names, else the first entry ending in ".opf". The
// cover is, in this order of trust: the manifest item that
// <meta name="cover" content="ID"/> names, the item whose properties hold
// "cover-image", an image item whose id or href says "cover". Each
// candidate is tried until one decodes.
//
// A picture smaller than min_cover_side on a side, or of one gray, is no
// cover: the next candidate is tried.
//
// Everything here reads untrusted archives: entry sizes are checked before
// anything is inflated, hrefs may not climb above the archive root, and
// XML is read without network access or entity expansion: an attribute
// holding an entity reference is taken as empty, and a start tag with more
// attributes than any real document has is not given to the parser, whose
// checks of them against each other grow with the square of their number.
// Candidates are collected once each, at most max_candidates of them, so
// that a manifest of a million items named "cover" costs one pass.
//
// The archive is read with the reader of zip/directory.h, which finds
// names by walking the central directory as it was read: libzip's open
// would index every entry of a book that bookinfo has just opened with
// libzip itself, and the lookup needs a handful of them.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libxml/parser.h>

#include "services/services.h"
#include "services/covers.h"
#include "services/pictures/images.h"
#include "services/xml_scan.h"
#include "services/zip/directory.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

constexpr std::uint64_t max_document_bytes = 16u << 20;
constexpr std::size_t max_candidates = 8;

// Exactly, then ignoring ASCII case. The name ends at a NUL, as the C
// string libzip was given did.
std::optional<zip::Entry> locate(const zip::Directory &archive, const std::string &name)
{
    return archive.locate(std::string_view(name.c_str()));
}

// Calls visit on every element of the document, in document order, as
// libxml2's reader streams through it: only the element and its ancestors
// are held at a time, however long the document. False when the document
// is not well-formed XML (the elements before the fault were visited) or
// not given to the parser.
template <typename Visit>
bool for_each_element(const std::string &text, Visit &&visit)
{
    if (text.size() > max_document_bytes || has_crowded_start_tag(text)) return false;
    const XmlReader reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) return false;
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
        if (const xmlNode *node = xmlTextReaderCurrentNode(reader.get())) visit(node);
    }
    return status == 0;
}

// The attribute's value from its text children alone, whatever its
// namespace; empty when a child is an entity reference, which is never
// expanded.
std::string attribute(const xmlNode *node, std::string_view name)
{
    for (const xmlAttr *each = node->properties; each; each = each->next) {
        if (name != reinterpret_cast<const char *>(each->name)) continue;
        std::string value;
        for (const xmlNode *child = each->children; child; child = child->next) {
            if (child->type != XML_TEXT_NODE) return "";
            if (child->content) value += reinterpret_cast<const char *>(child->content);
        }
        return value;
    }
    return "";
}

bool is_element(const xmlNode *node, std::string_view name)
{
    return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char *>(node->name);
}

std::optional<std::string> rootfile_path(const zip::Directory &archive)
{
    const auto entry = locate(archive, "META-INF/container.xml");
    if (!entry) return std::nullopt;
    const auto text = archive.read(*entry, max_document_bytes);
    if (!text) return std::nullopt;
    std::optional<std::string> found;
    const bool whole = for_each_element(*text, [&](const xmlNode *node) {
        if (!found && is_element(node, "rootfile")) {
            std::string path = attribute(node, "full-path");
            if (!path.empty() && locate(archive, path)) found = std::move(path);
        }
    });
    return whole ? found : std::nullopt;
}

std::optional<std::string> first_opf_entry(const zip::Directory &archive)
{
    return archive.first_name_ending(".opf");
}

bool contains_nocase(std::string_view text, std::string_view word)
{
    return ascii_lower(text).find(word) != std::string::npos;
}

bool has_token(std::string_view list, std::string_view token)
{
    std::size_t at = 0;
    while ((at = list.find_first_not_of(" \t\r\n", at)) != std::string_view::npos) {
        const std::size_t end = std::min(list.find_first_of(" \t\r\n", at), list.size());
        if (list.substr(at, end - at) == token) return true;
        at = end;
    }
    return false;
}

bool looks_like_image(const ManifestItem &item)
{
    if (ascii_lower(item.media_type).starts_with("image/")) return true;
    for (const char *extension : {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".tif", ".tiff", ".svg"})
        if (ends_with_nocase(item.href, extension)) return true;
    return false;
}

std::optional<GrayImage> decode_cover_entry(const zip::Directory &archive, const std::string &name, Size box)
{
    const auto entry = locate(archive, name);
    if (!entry) return std::nullopt;
    const auto bytes = archive.read(*entry, max_picture_bytes);
    if (!bytes) return std::nullopt;
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes->data());
    auto image = decode_picture({data, bytes->size()}, box.width, box.height);
    if (!image || !is_real_cover(*image)) return std::nullopt;
    return image;
}

} // namespace

std::optional<std::string> package_document_path(const zip::Directory &archive)
{
    if (auto path = rootfile_path(archive)) return path;
    return first_opf_entry(archive);
}

PackageCovers read_package_covers(const std::string &opf_text)
{
    PackageCovers covers;
    const bool whole = for_each_element(opf_text, [&](const xmlNode *node) {
        if (is_element(node, "item") && node->parent && is_element(node->parent, "manifest"))
            covers.items.push_back({attribute(node, "id"), attribute(node, "href"), attribute(node, "media-type"),
                                    attribute(node, "properties")});
        else if (is_element(node, "meta") && ascii_lower(attribute(node, "name")) == "cover")
            covers.cover_ids.push_back(attribute(node, "content"));
    });
    return whole ? covers : PackageCovers{};
}

std::vector<std::string> cover_hrefs(const PackageCovers &covers)
{
    std::vector<std::string> hrefs;
    std::unordered_set<std::string_view> seen;
    auto add = [&](const std::string &href) {
        if (!href.empty() && seen.insert(href).second) hrefs.push_back(href);
    };
    // Each loop stops once the list is full: add is never called past it.
    auto full = [&] { return hrefs.size() >= max_candidates; };
    std::unordered_map<std::string_view, const ManifestItem *> by_id;
    if (!covers.cover_ids.empty())
        for (const ManifestItem &item : covers.items) by_id.emplace(item.id, &item); // the first of an id
    for (const std::string &id : covers.cover_ids) {
        if (full()) return hrefs;
        // Some books name the picture itself instead of its manifest id.
        if (const auto item = by_id.find(id); item != by_id.end()) add(item->second->href);
        else if (looks_like_image({"", id, "", ""})) add(id);
    }
    for (const ManifestItem &item : covers.items) {
        if (full()) return hrefs;
        if (has_token(item.properties, "cover-image")) add(item.href);
    }
    for (const ManifestItem &item : covers.items) {
        if (full()) return hrefs;
        if (looks_like_image(item) && (contains_nocase(item.id, "cover") || contains_nocase(item.href, "cover")))
            add(item.href);
    }
    return hrefs;
}

std::optional<std::string> resolve_href(std::string_view package_path, std::string_view href)
{
    href = href.substr(0, href.find_first_of("#?"));
    const auto colon = href.find(':');
    if (colon != std::string_view::npos && href.find('/') > colon) return std::nullopt; // "http:", "data:"
    const std::string decoded = percent_decode(href);
    if (decoded.empty() || decoded.find('\0') != std::string::npos) return std::nullopt;
    const auto slash = package_path.rfind('/');
    std::string joined;
    if (decoded.front() != '/' && slash != std::string_view::npos) joined = package_path.substr(0, slash + 1);
    joined += decoded;
    std::vector<std::string_view> parts;
    std::string_view rest(joined);
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('/'), rest.size());
        const std::string_view part = rest.substr(0, end);
        if (part == "..") {
            if (parts.empty()) return std::nullopt; // would leave the archive
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    std::string resolved;
    for (const std::string_view part : parts) {
        if (!resolved.empty()) resolved += '/';
        resolved += part;
    }
    if (resolved.empty()) return std::nullopt;
    return resolved;
}

std::optional<GrayImage> find_cover(const char *path, Size box)
{
    const auto archive = zip::Directory::open(path);
    if (!archive) return std::nullopt;
    const auto package = package_document_path(*archive);
    if (!package) return std::nullopt;
    const auto entry = locate(*archive, *package);
    const auto text = entry ? archive->read(*entry, max_document_bytes) : std::nullopt;
    if (!text) return std::nullopt;
    // Different hrefs ("cover.jpg", "./cover.jpg") may name one entry: it
    // is read and decoded once.
    std::unordered_set<std::string> tried;
    for (const std::string &href : cover_hrefs(read_package_covers(*text))) {
        const auto name = resolve_href(*package, href);
        if (!name || !tried.insert(*name).second) continue;
        if (auto image = decode_cover_entry(*archive, *name, box)) return image;
    }
    return std::nullopt;
}

ibitmap *book_cover(const char *path, int width, int height)
{
    if (!path || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return nullptr;
    const Size box{static_cast<std::size_t>(width), static_cast<std::size_t>(height)};
    if (box.width * box.height > max_picture_pixels) return nullptr;
    try {
        const auto image = find_cover(path, box);
        if (!image) return nullptr;
        return to_ibitmap(scale_area_average(*image, fit_size(image->width, image->height, box.width, box.height)));
    } catch (...) {
        return nullptr; // out of memory: no cover rather than no program
    }
}

} // namespace inkview::services
