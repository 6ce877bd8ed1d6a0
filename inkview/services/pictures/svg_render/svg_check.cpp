// The check of an SVG document before librsvg sees it (svg_check.h).
#include "services/pictures/svg_render/svg_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <libxml/tree.h>

#include "helpers/owners_xml.h"
#include "picture_format.h"
#include "support/strings.h"
#include "xml_prescan.h"

namespace inkview::services {
namespace {

// Pictures that an SVG embeds, together: gdk-pixbuf holds each as RGB(A),
// and cairo takes a copy.
constexpr std::uint64_t max_svg_embedded_pixels = std::uint64_t{1} << 24;

// ---- Embedded pictures ---------------------------------------------------

// The first `limit` bytes of a data: URL's payload (base64 or
// percent-encoded), enough to read a picture's header: glib decodes no
// more base64 than gives them.
std::optional<std::string> data_url_head(std::string_view url, std::size_t limit)
{
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = ascii_lower(url.substr(0, comma));
    const std::string_view payload = url.substr(comma + 1);
    if (!header.ends_with(";base64")) {
        std::string head = percent_decode(payload.substr(0, std::min(payload.size(), 3 * limit)));
        return head.substr(0, std::min(head.size(), limit));
    }
    // Four characters give three bytes; blanks between them are skipped.
    std::string head(limit + 3, '\0');
    std::size_t decoded = 0, at = 0;
    gint state = 0;
    guint save = 0;
    constexpr std::size_t step = 4096;
    while (at < payload.size() && decoded < limit) {
        const std::size_t size = std::min({step, payload.size() - at, (limit - decoded) / 3 * 4 + 4});
        const std::string_view part = payload.substr(at, size);
        if (part.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/= \t\r\n") !=
            std::string_view::npos)
            return std::nullopt;
        head.resize(std::max(head.size(), decoded + size / 4 * 3 + 3));
        decoded += g_base64_decode_step(part.data(), part.size(), reinterpret_cast<guchar *>(head.data() + decoded),
                                        &state, &save);
        at += size;
    }
    head.resize(std::min(decoded, limit));
    return head;
}

std::uint32_t be16(std::string_view bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 8 |
           static_cast<std::uint8_t>(bytes[at + 1]);
}

// A JPEG's size from its first frame header; markers are walked by their
// lengths.
std::optional<std::uint64_t> jpeg_pixels(std::string_view bytes)
{
    std::size_t at = 2;
    while (at + 4 <= bytes.size()) {
        if (static_cast<std::uint8_t>(bytes[at]) != 0xFF) return std::nullopt;
        const std::uint8_t marker = static_cast<std::uint8_t>(bytes[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > bytes.size()) return std::nullopt;
            return std::uint64_t{be16(bytes, at + 5)} * be16(bytes, at + 7);
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            at += 2;
            continue;
        }
        at += 2 + be16(bytes, at + 2);
    }
    return std::nullopt;
}

struct GObjectUnref {
    void operator()(GdkPixbufLoader *loader) const { g_object_unref(loader); }
};

struct Sized {
    std::optional<std::uint64_t> pixels;
};

// gdk-pixbuf's loader says the picture's size once it has read the
// header; asked for a size of 0 x 0 then, it stops without allocating the
// picture (as gdk_pixbuf_get_file_info does with a file).
void note_size(GdkPixbufLoader *loader, gint width, gint height, gpointer data)
{
    static_cast<Sized *>(data)->pixels = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// A PNG's pixel count from its first bytes, through the loader librsvg
// itself decodes it with: its header chunk comes first. (gdk-pixbuf's JPEG
// loader keeps every APP1 segment, walking its list of them for each, so a
// JPEG's size is read here, markers walked by their lengths.)
std::optional<std::uint64_t> header_pixels(std::string_view head, const char *type)
{
    const std::unique_ptr<GdkPixbufLoader, GObjectUnref> loader(gdk_pixbuf_loader_new_with_type(type, nullptr));
    if (!loader) return std::nullopt;
    Sized sized;
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(note_size), &sized);
    constexpr std::size_t step = 4096;
    for (std::size_t at = 0; at < head.size() && !sized.pixels; at += step) {
        const std::string_view part = head.substr(at, step);
        if (!gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar *>(part.data()), part.size(), nullptr))
            break;
    }
    gdk_pixbuf_loader_close(loader.get(), nullptr);
    return sized.pixels;
}

// The pixel count of the picture a data: URL holds, when it is a JPEG or
// PNG whose size can be read from the first bytes.
std::optional<std::uint64_t> embedded_pixels(std::string_view url)
{
    // A JPEG's frame header may follow some tens of kilobytes of metadata.
    const auto head = data_url_head(url, std::size_t{1} << 18);
    if (!head) return std::nullopt;
    if (picture_format::starts_as<picture_format::Format::jpeg>(*head)) return jpeg_pixels(*head);
    if (picture_format::starts_as<picture_format::Format::png>(*head)) return header_pixels(*head, "png");
    return std::nullopt;
}

// ---- The document check ---------------------------------------------------

// Streams through the document with libxml2's reader, so that only the
// current element and its ancestors are held, whatever the document's size.
class SvgCheck {
public:
    const SvgCosts &costs() const { return costs_; }

    bool accepts(std::span<const std::uint8_t> bytes)
    {
        const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        if (!xml_prescan::parseable(xml_prescan::scan(text))) return false;
        const owned::XmlReader reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!reader) return false;
        int status = 0;
        while (ok_ && (status = xmlTextReaderRead(reader.get())) == 1)
            if (const xmlNode *node = xmlTextReaderCurrentNode(reader.get())) visit(node);
        // Declarations in the internal subset: entities, default attributes.
        // Asked for, the document is ours to free, before the reader.
        const owned::XmlDocument document(xmlTextReaderCurrentDoc(reader.get()));
        if (document && document->intSubset && document->intSubset->children) return false;
        return ok_ && status == 0 && plain_css(without_tabs_and_breaks(style_text_));
    }

private:
    static std::string_view name_of(const xmlNode *node)
    {
        return node->name ? reinterpret_cast<const char *>(node->name) : "";
    }

    // The value from its text children; an entity reference in it counts
    // as an escape.
    static std::string value_of(const xmlAttr *attribute)
    {
        std::string text;
        for (const xmlNode *child = attribute->children; child; child = child->next) {
            if (child->type != XML_TEXT_NODE) return std::string(1, '\\');
            if (child->content) text += reinterpret_cast<const char *>(child->content);
        }
        return text;
    }

    // CSS that could load something or hide a name: escapes, imports, and
    // url() that is not a reference inside the document.
    static bool plain_css(std::string_view text)
    {
        if (text.find('\\') != std::string_view::npos) return false;
        const std::string lower = ascii_lower(text);
        if (lower.find("@import") != std::string::npos) return false;
        for (std::size_t at = lower.find("url("); at != std::string::npos; at = lower.find("url(", at + 4)) {
            const auto rest = trim_blanks(std::string_view(lower).substr(at + 4));
            if (!(rest.starts_with("#") || rest.starts_with("\"#") || rest.starts_with("'#"))) return false;
        }
        return true;
    }

    // URL parsers drop every ASCII tab, line feed and carriage return, so
    // that "d&#9;ata:" is "data:" to them: the value is judged without.
    static std::string without_tabs_and_breaks(std::string value)
    {
        std::erase_if(value, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
        return value;
    }

    void attribute(const xmlAttr *attribute)
    {
        const std::string value = without_tabs_and_breaks(value_of(attribute));
        if (std::string_view(reinterpret_cast<const char *>(attribute->name)) != "href") {
            ok_ = plain_css(value);
            return;
        }
        const std::string_view url = trim_blanks(value);
        if (!ascii_lower(url.substr(0, 5)).starts_with("data:")) return;
        const auto pixels = embedded_pixels(url.substr(5));
        embedded_ += pixels.value_or(0);
        ok_ = pixels && embedded_ <= max_svg_embedded_pixels;
    }

    // A length in CSS pixels: a number and a unit; a percentage or an
    // unknown unit as a share (1 for 100%), which is checked as such.
    static std::optional<double> length(std::string_view text, bool &share)
    {
        const std::string value(trim_blanks(text));
        char *end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        if (end == value.c_str() || !std::isfinite(number)) return std::nullopt;
        const std::string unit = ascii_lower(trim_blanks(std::string_view(end)));
        static const struct {
            const char *unit;
            double pixels;
        } units[] = {{"", 1},           {"px", 1},  {"in", 96}, {"cm", 96 / 2.54}, {"mm", 96 / 25.4},
                     {"pt", 96.0 / 72}, {"pc", 16}, {"em", 16}, {"ex", 8}};
        for (const auto &each : units)
            if (unit == each.unit) return std::fabs(number) * each.pixels;
        share = true;
        return std::fabs(number) / (unit == "%" ? 100 : 1);
    }

    void pattern(const xmlNode *node)
    {
        std::optional<double> width, height;
        bool shares = true, width_share = false, height_share = false;
        for (const xmlAttr *each = node->properties; each; each = each->next) {
            const std::string_view name(reinterpret_cast<const char *>(each->name));
            const std::string value = value_of(each);
            if (name == "width")
                width = length(value, width_share);
            else if (name == "height")
                height = length(value, height_share);
            else if (name == "patternUnits")
                shares = trim_blanks(value) != "userSpaceOnUse";
        }
        // A missing width or height draws nothing; one that names no
        // number is taken as the whole box.
        if (!width || !height) return;
        costs_.patterns.push_back({*width, *height, shares || width_share || height_share});
    }

    void visit(const xmlNode *node)
    {
        switch (node->type) {
        case XML_ELEMENT_NODE:
            if (name_of(node) == "pattern") pattern(node);
            if (node->ns && node->ns->href &&
                std::string_view(reinterpret_cast<const char *>(node->ns->href))
                    .starts_with("http://www.w3.org/2001/XInclude"))
                ok_ = false;
            for (const xmlAttr *each = node->properties; each && ok_; each = each->next) attribute(each);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            // The style sheet's text is judged whole at the end: a comment
            // or a CDATA section may split "url(" into two text nodes.
            if (node->parent && node->parent->type == XML_ELEMENT_NODE && name_of(node->parent) == "style" &&
                node->content)
                style_text_ += reinterpret_cast<const char *>(node->content);
            break;
        case XML_PI_NODE: ok_ = name_of(node) != "xml-stylesheet"; break;
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_DECL:
        case XML_XINCLUDE_START: ok_ = false; break;
        default: break;
        }
    }

    std::uint64_t embedded_ = 0;
    SvgCosts costs_;
    std::string style_text_;
    bool ok_ = true;
};

} // namespace

std::optional<SvgCosts> svg_renderable(std::span<const std::uint8_t> bytes)
{
    SvgCheck check;
    if (!check.accepts(bytes)) return std::nullopt;
    return check.costs();
}

} // namespace inkview::services
