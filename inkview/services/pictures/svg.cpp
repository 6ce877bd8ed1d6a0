// SVG covers through librsvg, rendered into a cairo surface of the size the
// cover will be shown at, over white, then turned to gray with the project's
// weights. The rendering runs in a child process with limits (see the
// rendering child below); what can be checked beforehand is checked here.
//
// librsvg decodes the pictures that an SVG embeds (data: URLs) through
// gdk-pixbuf at their full size, so that a few hundred kilobytes of SVG can
// ask for gigabytes. Before librsvg sees the document, our own reading of
// it (libxml2, no entity substitution, no network) lets through only what
// can be bounded: no declarations in the document type, no XInclude, no
// style sheet processing instructions, no CSS escapes or imports, no start
// tag crowded with attributes; references outside the document only as
// href attributes; embedded pictures only JPEG and PNG, whose headers give
// their sizes, and all of them together within max_svg_embedded_pixels.
// Without a base address librsvg loads no file, so other hrefs lead
// nowhere.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cairo.h>
#include <librsvg/rsvg.h>
#include <libxml/tree.h>

#include "support/gray.h"
#include "picture_format.h"
#include "services/pictures/images.h"
#include "services/resources.h"
#include "services/xml_scan.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

// Pictures that an SVG embeds, together: gdk-pixbuf holds each as RGB(A),
// and cairo takes a copy.
constexpr std::uint64_t max_svg_embedded_pixels = std::uint64_t{1} << 24;

struct GObjectUnref {
    void operator()(RsvgHandle *handle) const { g_object_unref(handle); }
};
struct GErrorFree {
    void operator()(GError *error) const { g_error_free(error); }
};
struct CairoSurfaceDestroy {
    void operator()(cairo_surface_t *surface) const { cairo_surface_destroy(surface); }
};
struct CairoDestroy {
    void operator()(cairo_t *cairo) const { cairo_destroy(cairo); }
};

// ---- Embedded pictures ---------------------------------------------------

int base64_value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// The first `limit` bytes of a data: URL's payload (base64 or
// percent-encoded), enough to read a picture's header.
std::optional<std::string> data_url_head(std::string_view url, std::size_t limit)
{
    const auto comma = url.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const std::string header = ascii_lower(url.substr(0, comma));
    const std::string_view payload = url.substr(comma + 1);
    std::string head;
    if (header.ends_with(";base64")) {
        std::uint32_t bits = 0;
        int count = 0;
        for (const char c : payload) {
            if (head.size() >= limit || c == '=') break;
            const int value = base64_value(c);
            if (value < 0) {
                if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
                return std::nullopt;
            }
            bits = (bits << 6) | static_cast<std::uint32_t>(value);
            count += 6;
            if (count >= 8) {
                count -= 8;
                head += static_cast<char>((bits >> count) & 0xFF);
            }
        }
        return head;
    }
    head = percent_decode(payload.substr(0, std::min(payload.size(), 3 * limit)));
    return head.substr(0, std::min(head.size(), limit));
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

std::optional<std::uint64_t> png_pixels(std::string_view bytes)
{
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    const auto be32 = [&](std::size_t at) { return std::uint64_t{be16(bytes, at)} << 16 | be16(bytes, at + 2); };
    return be32(16) * be32(20);
}

// The pixel count of the picture a data: URL holds, when it is a JPEG or
// PNG whose size can be read from the first bytes.
std::optional<std::uint64_t> embedded_pixels(std::string_view url)
{
    // A JPEG's frame header may follow some tens of kilobytes of metadata.
    const auto head = data_url_head(url, std::size_t{1} << 18);
    if (!head) return std::nullopt;
    switch (picture_format::sniff(*head)) {
    case picture_format::Format::jpeg: return jpeg_pixels(*head);
    case picture_format::Format::png: return png_pixels(*head);
    default: return std::nullopt;
    }
}

// ---- The document check ---------------------------------------------------

// Streams through the document with libxml2's reader, so that only the
// current element and its ancestors are held, whatever the document's size.
class SvgCheck {
public:
    bool accepts(std::span<const std::uint8_t> bytes)
    {
        const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        if (has_crowded_start_tag(text)) return false;
        const XmlReader reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
        if (!reader) return false;
        int status = 0;
        while (ok_ && (status = xmlTextReaderRead(reader.get())) == 1)
            if (const xmlNode *node = xmlTextReaderCurrentNode(reader.get())) visit(node);
        // Declarations in the internal subset: entities, default attributes.
        // Asked for, the document is ours to free, before the reader.
        const XmlDocument document(xmlTextReaderCurrentDoc(reader.get()));
        if (document && document->intSubset && document->intSubset->children) return false;
        return ok_ && status == 0;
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

    void attribute(const xmlAttr *attribute)
    {
        const std::string value = value_of(attribute);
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

    void visit(const xmlNode *node)
    {
        switch (node->type) {
        case XML_ELEMENT_NODE:
            if (node->ns && node->ns->href &&
                std::string_view(reinterpret_cast<const char *>(node->ns->href)).starts_with("http://www.w3.org/2001/XInclude"))
                ok_ = false;
            for (const xmlAttr *each = node->properties; each && ok_; each = each->next) attribute(each);
            break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->parent && node->parent->type == XML_ELEMENT_NODE && name_of(node->parent) == "style")
                ok_ = plain_css(node->content ? reinterpret_cast<const char *>(node->content) : "");
            break;
        case XML_PI_NODE: ok_ = name_of(node) != "xml-stylesheet"; break;
        case XML_ENTITY_REF_NODE:
        case XML_ENTITY_DECL:
        case XML_XINCLUDE_START: ok_ = false; break;
        default: break;
        }
    }

    std::uint64_t embedded_ = 0;
    bool ok_ = true;
};

bool renderable(std::span<const std::uint8_t> bytes)
{
    return SvgCheck().accepts(bytes);
}

// ---- Rendering -------------------------------------------------------------

// The document's own size in pixels when its width and height say it, else
// the proportions of its view box; nothing when it has neither.
struct NaturalSize {
    double width;
    double height;
    bool in_pixels;
};

std::optional<NaturalSize> natural_size(RsvgHandle *handle)
{
    double width = 0, height = 0;
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        return NaturalSize{width, height, true};
    gboolean has_width = FALSE, has_height = FALSE, has_view_box = FALSE;
    RsvgLength w, h;
    RsvgRectangle view_box;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_width, &w, &has_height, &h, &has_view_box, &view_box);
    if (has_view_box) return NaturalSize{view_box.width, view_box.height, false};
    return std::nullopt;
}

// The rendered size: fit into the box, except that a document whose own
// pixel size is below the smallest cover is drawn at that size, to count as
// the tiny picture it is.
std::optional<Size> render_size(const NaturalSize &natural, std::size_t fit_width, std::size_t fit_height)
{
    constexpr double largest = 1 << 24;
    if (!(natural.width > 0 && natural.height > 0 && natural.width < largest && natural.height < largest))
        return std::nullopt;
    const auto width = static_cast<std::size_t>(std::max(1.0, std::round(natural.width)));
    const auto height = static_cast<std::size_t>(std::max(1.0, std::round(natural.height)));
    if (natural.in_pixels && (width < min_cover_side || height < min_cover_side) && width <= fit_width &&
        height <= fit_height)
        return Size{width, height};
    const Size size = fit_size(width, height, fit_width, fit_height);
    if (size.width == 0 || size.width * size.height > max_picture_pixels) return std::nullopt;
    return size;
}

std::optional<GrayImage> surface_to_gray(cairo_surface_t *surface, Size size)
{
    cairo_surface_flush(surface);
    const unsigned char *data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    if (!data || stride <= 0) return std::nullopt;
    GrayImage image{size.width, size.height, std::vector<std::uint8_t>(size.width * size.height)};
    for (std::size_t y = 0; y < size.height; ++y) {
        const auto *row = reinterpret_cast<const std::uint32_t *>(data + y * static_cast<std::size_t>(stride));
        for (std::size_t x = 0; x < size.width; ++x) {
            // Opaque after the white ground: premultiplied equals plain.
            const std::uint32_t pixel = row[x];
            image.pixels[y * size.width + x] = gray_of((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
        }
    }
    return image;
}


// ---- The rendering child ----------------------------------------------------

// What librsvg does for a drawing (filters over whole layers, references
// that reuse references, markers at every vertex) is not bounded by any
// count that can be taken beforehand: a one-megabyte document of blurred
// rectangles keeps it busy for over half a minute. So it renders in a
// child process with limits on its processor time and address space, and
// the pixels come back through a pipe; past the deadline the child is
// killed. The sanitizers reserve terabytes of address space, so that limit
// is left to them in their builds.
constexpr rlim_t svg_cpu_seconds = 2;
constexpr auto svg_deadline = std::chrono::seconds(4);
constexpr rlim_t svg_address_space = rlim_t{768} << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

std::optional<GrayImage> render(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    GError *failure = nullptr;
    const std::unique_ptr<RsvgHandle, GObjectUnref> handle(rsvg_handle_new_from_data(bytes.data(), bytes.size(), &failure));
    const std::unique_ptr<GError, GErrorFree> error(failure);
    if (!handle) return std::nullopt;
    const auto natural = natural_size(handle.get());
    const auto size = natural ? render_size(*natural, fit_width, fit_height) : std::nullopt;
    if (!size) return std::nullopt;
    const std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(size->width), static_cast<int>(size->height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    const std::unique_ptr<cairo_t, CairoDestroy> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), 1, 1, 1);
    cairo_paint(cairo.get());
    const RsvgRectangle viewport{0, 0, static_cast<double>(size->width), static_cast<double>(size->height)};
    GError *render_failure = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cairo.get(), &viewport, &render_failure);
    const std::unique_ptr<GError, GErrorFree> render_error(render_failure);
    if (!drawn || cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return surface_to_gray(surface.get(), *size);
}

bool write_all(int fd, const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// The child's side: render, send width, height and pixels, and end
// without running the parent's exit handlers or flushing its streams.
[[noreturn]] void render_in_child(int fd, std::span<const std::uint8_t> bytes, std::size_t fit_width,
                                  std::size_t fit_height)
{
    const rlimit cpu{svg_cpu_seconds, svg_cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    if (!sanitized) {
        const rlimit space{svg_address_space, svg_address_space};
        setrlimit(RLIMIT_AS, &space);
    }
    bool sent = false;
    try {
        if (const auto image = render(bytes, fit_width, fit_height)) {
            const std::uint32_t header[2] = {static_cast<std::uint32_t>(image->width),
                                             static_cast<std::uint32_t>(image->height)};
            sent = write_all(fd, header, sizeof header) && write_all(fd, image->pixels.data(), image->pixels.size());
        }
    } catch (...) {
        sent = false;
    }
    _exit(sent ? 0 : 1);
}

// Reads exactly size bytes before the deadline.
bool read_before(int fd, void *into, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    auto *bytes = static_cast<std::uint8_t *>(into);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Ends the child however it stands, and says whether it ended well.
bool reap(pid_t child, bool kill_first)
{
    if (kill_first) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::optional<GrayImage> render_isolated(std::span<const std::uint8_t> bytes, std::size_t fit_width,
                                         std::size_t fit_height)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd reading{Descriptor(ends[0])};
    UniqueFd writing{Descriptor(ends[1])};
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) render_in_child(writing.get().get(), bytes, fit_width, fit_height);
    writing.reset();
    const auto deadline = std::chrono::steady_clock::now() + svg_deadline;
    std::uint32_t header[2] = {};
    GrayImage image;
    bool whole = read_before(reading.get().get(), header, sizeof header, deadline);
    // The child renders at most the box: anything larger is not its answer.
    whole = whole && header[0] > 0 && header[1] > 0 && header[0] <= std::max<std::size_t>(fit_width, min_cover_side) &&
            header[1] <= std::max<std::size_t>(fit_height, min_cover_side) &&
            std::uint64_t{header[0]} * header[1] <= max_picture_pixels;
    if (whole) {
        image = {header[0], header[1], std::vector<std::uint8_t>(std::size_t{header[0]} * header[1])};
        whole = read_before(reading.get().get(), image.pixels.data(), image.pixels.size(), deadline);
    }
    const bool ended_well = reap(child, !whole);
    if (!whole || !ended_well) return std::nullopt;
    return image;
}

} // namespace

std::optional<GrayImage> decode_svg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    if (bytes.empty() || bytes.size() > max_picture_bytes || !renderable(bytes)) return std::nullopt;
    return render_isolated(bytes, fit_width, fit_height);
}

} // namespace inkview::services
