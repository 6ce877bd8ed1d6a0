// Book covers from EPUB containers. The package document is found as
// bookinfo finds it (package_document.h): the one that
// META-INF/container.xml names, else the first entry ending in ".opf". The
// cover is, in this order of trust: the manifest item that
// <meta name="cover" content="ID"/> names, the item whose properties hold
// "cover-image", an image item whose id or href says "cover", and last the
// picture on the page that the EPUB 2 guide's reference of type "cover"
// names (the first img or SVG image there). Each
// candidate is tried until one decodes, within one deadline for the whole
// lookup (deadline.h): each picture is decoded in a helper process
// (pictures/svg_render.h), which is killed when the deadline passes, and no
// further candidate is tried.
//
// A picture smaller than min_cover_side on a side, or of one gray, is no
// cover: the next candidate is tried.
//
// Everything here reads untrusted archives: entry sizes are checked before
// anything is inflated, hrefs may not climb above the archive root, and
// XML is read without network access or entity expansion, and only once
// the scan of every XML document (xml_prescan.h) has let it through: an
// attribute holding an entity reference is taken as empty.
// Candidates are collected once each, at most max_candidates of them, so
// that a manifest of a million items named "cover" costs one pass.
//
// The archive is read with libzip, opened as bookinfo opens it, so that
// the page's cover comes from the book whose title it shows, and refused
// as bookinfo refuses it when its central directory would keep libzip
// busy for long (zip_prescan.h). libzip reads the whole central
// directory; each entry read is bounded here: its
// declared size is checked against the limit before anything is
// allocated, reading stops one byte past it, and libzip compares the
// CRC-32 at the entry's end.
//
// Every failure carries its reason, which GetBookCover writes into the
// trace.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <libxml/parser.h>
#include <zip.h>

#include "helpers/owners_xml.h"
#include "helpers/xml_attribute.h"
#include "helpers/owners_zip.h"
#include "helpers/zip_name_index.h"
#include "services/config.h"
#include "services/covers.h"
#include "services/pictures/images.h"
#include "support/quoting.h"
#include "support/strings.h"
#include "picture_format.h"
#include "xml_prescan.h"
#include "package_document.h"
#include "zip_prescan.h"

namespace inkview::services {
namespace {

constexpr zip_uint64_t max_document_bytes = 16u << 20;
constexpr std::size_t max_candidates = 8;
// Deflate gives at most 258 bytes for a match of one or two bits: no
// stream inflates to more than about 1032 times its size. A declared size
// past that is a lie, refused before anything is allocated.
constexpr zip_uint64_t max_inflate_ratio = 1040;

// The archive of one lookup, with the index of its names folded to lower
// case, built on the first look-up that needs it and kept for the others.
class Entries {
public:
    explicit Entries(zip_t *archive) : archive_(archive) {}

    zip_t *archive() const { return archive_; }

    // The entry's index: the name exactly (libzip's hash table), else
    // ignoring ASCII case.
    Result<zip_uint64_t> locate(const std::string &name)
    {
        const zip_int64_t index = zip_name_locate(archive_, name.c_str(), 0);
        if (index >= 0) return static_cast<zip_uint64_t>(index);
        if (!folded_) folded_.emplace(archive_);
        if (const auto found = folded_->find(name)) return *found;
        return Failure{"no entry " + quoted(name)};
    }

private:
    zip_t *archive_;
    std::optional<helpers::ZipNameIndex> folded_;
};

// The whole entry, when its declared size is within limit and it reads to
// exactly that size with its CRC-32.
Result<std::string> read_entry(zip_t *archive, zip_uint64_t index, const std::string &name, zip_uint64_t limit)
{
    const std::string entry = quoted(name) + ": ";
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        return Failure{entry + "no size in the archive"};
    if (stat.size > limit)
        return Failure{entry + std::to_string(stat.size) + " bytes, over the limit of " + std::to_string(limit)};
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && (stat.valid & ZIP_STAT_COMP_SIZE) &&
        stat.comp_method == ZIP_CM_DEFLATE && stat.size / max_inflate_ratio > stat.comp_size)
        return Failure{entry + std::to_string(stat.size) + " bytes, more than its " + std::to_string(stat.comp_size) +
                       " deflated bytes can give"};
    const owned::ZipFile file(zip_fopen_index(archive, index, 0));
    if (!file) return Failure{entry + zip_error_strerror(zip_get_error(archive))};
    std::string data(static_cast<std::size_t>(stat.size), '\0');
    std::size_t done = 0;
    while (done < data.size()) {
        const zip_int64_t got = zip_fread(file.get(), data.data() + done, data.size() - done);
        if (got < 0) return Failure{entry + zip_error_strerror(zip_file_get_error(file.get()))};
        if (got == 0) return Failure{entry + "shorter than its declared " + std::to_string(stat.size) + " bytes"};
        done += static_cast<std::size_t>(got);
    }
    // Reading on to the end lets libzip compare the CRC-32.
    char extra;
    const zip_int64_t beyond = zip_fread(file.get(), &extra, 1);
    if (beyond < 0) return Failure{entry + zip_error_strerror(zip_file_get_error(file.get()))};
    if (beyond > 0) return Failure{entry + "longer than its declared " + std::to_string(stat.size) + " bytes"};
    return data;
}

Result<std::string> read_named_entry(Entries &entries, const std::string &name, zip_uint64_t limit)
{
    const auto index = entries.locate(name);
    if (!index) return index.failure();
    return read_entry(entries.archive(), *index, name, limit);
}

// Calls visit on every element of the document, in document order, as
// libxml2's reader streams through it: only the element and its ancestors
// are held at a time, however long the document. Fails when the document
// was not read whole, saying what kept it from the parser or where it
// stopped being well-formed XML (the elements before the fault were
// visited).
template <typename Visit> Result<void> for_each_element(const std::string &text, Visit &&visit)
{
    if (text.size() > max_document_bytes) return Failure{"is larger than 16 MiB"};
    const xml_prescan::Report scanned = xml_prescan::scan(text);
    if (!scanned.allowed) return Failure{scanned.reason};
    if (scanned.most_attributes > xml_prescan::start_tag_attribute_limit)
        return Failure{"has a start tag of more attributes than any real document"};
    if (!xml_prescan::parseable(scanned)) return Failure{"would take the parser longer than any real document"};
    const owned::XmlReader reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!reader) return Failure{"cannot be given to the XML reader"};
    int status = 0;
    while ((status = xmlTextReaderRead(reader.get())) == 1) {
        if (xmlTextReaderNodeType(reader.get()) != XML_READER_TYPE_ELEMENT) continue;
        if (const xmlNode *node = xmlTextReaderCurrentNode(reader.get())) visit(node);
    }
    if (status != 0) return Failure{"is not well-formed XML"};
    return {};
}

bool is_element(const xmlNode *node, std::string_view name)
{
    return node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char *>(node->name);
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
    return ascii_lower(item.media_type).starts_with("image/") || picture_format::has_picture_extension(item.href);
}

std::string size_text(const GrayImage &image)
{
    return std::to_string(image.width) + " x " + std::to_string(image.height);
}

Result<GrayImage> decode_cover_entry(Entries &entries, const std::string &name, Size box, const Deadline &deadline,
                                     const std::string &font_dir)
{
    const auto bytes = read_named_entry(entries, name, max_picture_bytes);
    if (!bytes) return bytes.failure();
    const std::span picture(reinterpret_cast<const std::uint8_t *>(bytes->data()), bytes->size());
    auto image = decode_cover_picture(picture, box, deadline, font_dir);
    if (!image) return Failure{quoted(name) + ": " + image.reason()};
    if (image->width < min_cover_side || image->height < min_cover_side)
        return Failure{quoted(name) + ": " + size_text(*image) + " pixels, too small for a cover"};
    if (!is_real_cover(*image)) return Failure{quoted(name) + ": " + size_text(*image) + " pixels of one gray"};
    return std::move(*image);
}

bool named_cover(const ManifestItem &item)
{
    return looks_like_image(item) && (contains_nocase(item.id, "cover") || contains_nocase(item.href, "cover"));
}

// While the manifest streams past, the items that cover_hrefs could take,
// and no others: the first item of each cover id, and for each of the two
// other kinds the first item of each of its first max_candidates distinct
// hrefs. Each distinct href a kind meets is one the list holds already or
// one it adds, and the list holds at most max_candidates: the kind's
// later hrefs are never reached; an href met again adds nothing. An id
// named by a <meta> after manifest items went past needs a second pass
// for its item.
class ManifestCollector {
public:
    explicit ManifestCollector(const std::vector<std::string> *known_ids = nullptr) : second_pass_(known_ids)
    {
        if (known_ids) ids_.insert(known_ids->begin(), known_ids->end());
    }

    void meta(std::string id)
    {
        if (second_pass_ || covers_.cover_ids.size() >= max_cover_ids || !ids_.insert(id).second) return;
        late_id_ = late_id_ || items_ > 0;
        covers_.cover_ids.push_back(std::move(id));
    }

    void item(ManifestItem item)
    {
        const std::size_t position = items_++;
        bool keep = ids_.contains(item.id) && ids_taken_.insert(item.id).second;
        if (!second_pass_) {
            keep = within(cover_image_hrefs_, item, has_token(item.properties, "cover-image")) || keep;
            keep = within(named_cover_hrefs_, item, named_cover(item)) || keep;
        }
        if (keep) kept_.push_back({position, std::move(item)});
    }

    // The first guide reference to a cover page that names one.
    void guide(std::string href)
    {
        if (covers_.guide_cover.empty()) covers_.guide_cover = std::move(href);
    }

    bool needs_second_pass() const { return late_id_; }
    const std::vector<std::string> &cover_ids() const { return covers_.cover_ids; }

    // The items of both passes, in the manifest's order, once each.
    PackageCovers covers(ManifestCollector *second = nullptr)
    {
        if (second) kept_.insert(kept_.end(), second->kept_.begin(), second->kept_.end());
        std::stable_sort(kept_.begin(), kept_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (std::size_t i = 0; i < kept_.size(); ++i)
            if (i == 0 || kept_[i].first != kept_[i - 1].first) covers_.items.push_back(std::move(kept_[i].second));
        return std::move(covers_);
    }

private:
    static constexpr std::size_t max_cover_ids = 64;

    static bool within(std::unordered_set<std::string> &hrefs, const ManifestItem &item, bool of_the_kind)
    {
        // An empty href, or one met before, adds nothing.
        if (!of_the_kind || item.href.empty() || hrefs.contains(item.href)) return false;
        if (hrefs.size() >= max_candidates) return false;
        hrefs.insert(item.href);
        return true;
    }

    bool second_pass_;
    PackageCovers covers_;
    std::unordered_set<std::string> ids_, ids_taken_, cover_image_hrefs_, named_cover_hrefs_;
    std::vector<std::pair<std::size_t, ManifestItem>> kept_;
    std::size_t items_ = 0;
    bool late_id_ = false;
};

Result<void> collect(const std::string &opf_text, ManifestCollector &collector)
{
    return for_each_element(opf_text, [&](const xmlNode *node) {
        if (is_element(node, "item") && node->parent && is_element(node->parent, "manifest"))
            collector.item({helpers::unexpanded_attribute(node, "id"), helpers::unexpanded_attribute(node, "href"),
                            helpers::unexpanded_attribute(node, "media-type"),
                            helpers::unexpanded_attribute(node, "properties")});
        else if (is_element(node, "meta") && ascii_lower(helpers::unexpanded_attribute(node, "name")) == "cover")
            collector.meta(helpers::unexpanded_attribute(node, "content"));
        else if (is_element(node, "reference") && node->parent && is_element(node->parent, "guide") &&
                 ascii_lower(helpers::unexpanded_attribute(node, "type")) == "cover")
            collector.guide(helpers::unexpanded_attribute(node, "href"));
    });
}

// What the package document says of its cover, or why it cannot be read.
Result<PackageCovers> package_covers(const std::string &opf_text)
{
    ManifestCollector first;
    if (Result<void> read = collect(opf_text, first); !read) return read.failure();
    if (!first.needs_second_pass()) return first.covers();
    ManifestCollector second(&first.cover_ids());
    if (Result<void> read = collect(opf_text, second); !read) return read.failure();
    return first.covers(&second);
}

// The entry that the guide's cover page shows, the page being named by
// href relative to the package document: the first img (src) or SVG image
// (href) of the page, resolved against the page. A guide that names a
// picture itself names that picture.
Result<std::string> guide_cover_picture(Entries &entries, const std::string &package, const std::string &href)
{
    const auto page = resolve_href(package, href);
    if (!page) return Failure{"the guide's cover " + quoted(href) + " names no entry inside the archive"};
    if (looks_like_image({"", *page, "", ""})) return *page;
    const auto text = read_named_entry(entries, *page, max_document_bytes);
    if (!text) return text.failure();
    std::optional<std::string> source;
    const Result<void> read = for_each_element(*text, [&](const xmlNode *node) {
        if (source) return;
        if (is_element(node, "img"))
            source = helpers::unexpanded_attribute(node, "src");
        else if (is_element(node, "image"))
            source = helpers::unexpanded_attribute(node, "href");
    });
    if (!source || source->empty())
        return Failure{"the guide's cover page " + quoted(*page) + (read ? " shows no picture" : " " + read.reason())};
    const auto picture = resolve_href(*page, *source);
    if (!picture) return Failure{"the href " + quoted(*source) + " names no entry inside the archive"};
    return *picture;
}

} // namespace

Result<owned::ZipArchive> open_archive(const char *path)
{
    const zip_prescan::Report directory = zip_prescan::scan_file(path);
    if (!directory.allowed) return Failure{std::string("the archive ") + directory.reason};
    int code = 0;
    owned::ZipArchive archive(zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (archive) return archive;
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string reason = std::string("the archive cannot be opened: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return Failure{std::move(reason)};
}

Result<std::string> package_document_path(zip_t *archive) { return epub_container::package_document_name(archive); }

PackageCovers read_package_covers(const std::string &opf_text)
{
    auto covers = package_covers(opf_text);
    return covers ? std::move(*covers) : PackageCovers{};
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
        if (const auto item = by_id.find(id); item != by_id.end())
            add(item->second->href);
        else if (looks_like_image({"", id, "", ""}))
            add(id);
    }
    for (const ManifestItem &item : covers.items) {
        if (full()) return hrefs;
        if (has_token(item.properties, "cover-image")) add(item.href);
    }
    for (const ManifestItem &item : covers.items) {
        if (full()) return hrefs;
        if (named_cover(item)) add(item.href);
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

Result<GrayImage> find_cover(zip_t *archive, Size box, const Deadline &deadline, const std::string &font_dir)
{
    Entries entries(archive);
    const auto package = package_document_path(archive);
    if (!package) return package.failure();
    const auto text = read_named_entry(entries, *package, max_document_bytes);
    if (!text) return text.failure();
    const auto covers = package_covers(*text);
    if (!covers) return Failure{quoted(*package) + " " + covers.reason()};
    const std::vector<std::string> hrefs = cover_hrefs(*covers);
    if (hrefs.empty() && covers->guide_cover.empty()) return Failure{quoted(*package) + " names no cover"};
    // Different hrefs ("cover.jpg", "./cover.jpg") may name one entry: it
    // is read and decoded once. Each candidate that fails says why.
    std::unordered_set<std::string> tried;
    std::string reasons;
    auto note = [&](const std::string &reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    for (std::size_t i = 0; i < hrefs.size(); ++i) {
        const std::string &href = hrefs[i];
        if (deadline.passed()) {
            note("the cover lookup's time is over: " + std::to_string(hrefs.size() - i) + " more candidates not tried");
            break;
        }
        const auto name = resolve_href(*package, href);
        if (!name) {
            note("the href " + quoted(href) + " names no entry inside the archive");
            continue;
        }
        if (!tried.insert(*name).second) continue;
        auto image = decode_cover_entry(entries, *name, box, deadline, font_dir);
        if (image) return image;
        note(image.reason());
    }
    if (covers->guide_cover.empty() || deadline.passed()) return Failure{reasons};
    const auto picture = guide_cover_picture(entries, *package, covers->guide_cover);
    if (!picture) return Failure{reasons + (reasons.empty() ? "" : "; ") + picture.reason()};
    if (tried.count(*picture)) return Failure{reasons};
    auto image = decode_cover_entry(entries, *picture, box, deadline, font_dir);
    if (image) return image;
    note(image.reason());
    return Failure{reasons};
}

Result<GrayImage> find_cover(const char *path, Size box, const std::string &font_dir)
{
    const Deadline deadline(cover_lookup_time);
    const auto archive = open_archive(path);
    if (!archive) return archive.failure();
    return find_cover(archive->get(), box, deadline, font_dir);
}

Result<ibitmap *> book_cover(const ServiceState &kept, const char *path, int width, int height)
{
    if (!path) return Failure{"no path"};
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        std::size_t(width) * std::size_t(height) > max_picture_pixels)
        return Failure{"no cover fits a box of " + std::to_string(width) + " x " + std::to_string(height) + " pixels"};
    const Size box{static_cast<std::size_t>(width), static_cast<std::size_t>(height)};
    try {
        const auto image = find_cover(path, box, kept.font_dir);
        if (!image) return image.failure();
        ibitmap *bitmap =
            to_ibitmap(scale_area_average(*image, fit_size(image->width, image->height, box.width, box.height)));
        if (!bitmap) return Failure{"out of memory"};
        return bitmap;
    } catch (...) {
        return Failure{"out of memory"}; // no cover rather than no program
    }
}

} // namespace inkview::services
