// SVG covers: librsvg renders them in a helper program of its own
// (svg_render.h), started for each cover with limits on its time and
// memory; what can be checked beforehand is checked here, with libxml2
// only, and the helper's answer is taken only at the size asked for.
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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libxml/tree.h>

#include "picture_format.h"
#include "services/pictures/images.h"
#include "services/pictures/svg_render.h"
#include "services/resources.h"
#include "services/xml_reader.h"
#include "support/library_files.h"
#include "support/strings.h"
#include "xml_prescan.h"

namespace inkview::services {
namespace {

// Pictures that an SVG embeds, together: gdk-pixbuf holds each as RGB(A),
// and cairo takes a copy.
constexpr std::uint64_t max_svg_embedded_pixels = std::uint64_t{1} << 24;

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
        if (!xml_prescan::parseable(xml_prescan::scan(text))) return false;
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

// ---- The rendering helper --------------------------------------------------

// What librsvg does for a drawing (filters over whole layers, references
// that reuse references, markers at every vertex) is not bounded by any
// count that can be taken beforehand: a one-megabyte document of blurred
// rectangles keeps it busy for over half a minute. So it renders in the
// helper program (svg_render.h), with limits on its processor time and
// address space set between fork and exec; the document goes to it in a
// memory file, the pixels come back through a pipe, and past the deadline
// it is killed. The sanitizers reserve terabytes of address space, so that
// limit is left to them in their builds.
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

using Clock = std::chrono::steady_clock;

struct RendererLookup {
    std::vector<std::filesystem::path> places; // none: the library's own places
    bool said = false;
};

RendererLookup &renderer_lookup()
{
    static RendererLookup lookup;
    return lookup;
}

// A missing or broken helper is a fault of the installation, not of the
// book: it is said once a process, and each SVG cover is then no cover.
void say_once(const std::string &what)
{
    RendererLookup &lookup = renderer_lookup();
    if (lookup.said) return;
    lookup.said = true;
    std::fprintf(stderr, "inkview: SVG covers need the helper %s, which %s\n", INKVIEW_SVG_RENDERER, what.c_str());
}

std::optional<std::filesystem::path> find_renderer()
{
    const RendererLookup &lookup = renderer_lookup();
    const auto places = lookup.places.empty() ? library_file_places(INKVIEW_SVG_RENDERER) : lookup.places;
    std::string tried;
    for (const std::filesystem::path &place : places) {
        std::error_code error;
        if (std::filesystem::is_regular_file(place, error)) return place;
        tried += (tried.empty() ? "" : ", ") + place.string();
    }
    say_once("is not in any of: " + tried);
    return std::nullopt;
}

// The child's standard input and output are set with dup2 onto 0 and 1:
// a descriptor of ours among those (a program started with its standard
// input closed) would be overwritten before it is used.
UniqueFd above_standard(UniqueFd fd)
{
    if (!fd || fd.get().get() > STDERR_FILENO) return fd;
    return UniqueFd{Descriptor(::fcntl(fd.get().get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1))};
}

UniqueFd document_file(std::span<const std::uint8_t> bytes)
{
    UniqueFd file{Descriptor(::memfd_create("svg-cover", MFD_CLOEXEC))};
    if (!file || !write_all(file.get().get(), bytes.data(), bytes.size()) || ::lseek(file.get().get(), 0, SEEK_SET) != 0)
        return {};
    return above_standard(std::move(file));
}

struct Pipe {
    UniqueFd reading;
    UniqueFd writing;
};

std::optional<Pipe> make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    Pipe pipe{above_standard(UniqueFd{Descriptor(ends[0])}), above_standard(UniqueFd{Descriptor(ends[1])})};
    if (!pipe.reading || !pipe.writing) return std::nullopt;
    return pipe;
}

// The child's side, between fork and exec: the parent may have several
// threads (the window's), so only system calls, on what was prepared
// before the fork. The helper gets no environment and no descriptor but
// the three standard ones, its standard error going to `quiet` when that
// is open; when exec fails, its error goes back through the close-on-exec
// pipe `failure`.
[[noreturn]] void start_renderer(const char *path, char *const *arguments, int document, int answer, int failure,
                                 int quiet)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit cpu{svg_cpu_seconds, svg_cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    if (!sanitized) {
        const rlimit space{svg_address_space, svg_address_space};
        setrlimit(RLIMIT_AS, &space);
    }
    int error = 0;
    if (::dup2(document, STDIN_FILENO) < 0 || ::dup2(answer, STDOUT_FILENO) < 0 ||
        (quiet >= 0 && ::dup2(quiet, STDERR_FILENO) < 0)) {
        error = errno;
    } else {
        // Descriptors that the program opened without close-on-exec.
        ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC);
        char *const environment[] = {nullptr};
        ::execve(path, arguments, environment);
        error = errno;
    }
    while (::write(failure, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

enum class Read { whole, ended, stopped };

// Reads exactly size bytes before the deadline; `ended` when the writer
// closed its end first, `stopped` at the deadline or an error.
Read read_before(int fd, void *into, std::size_t size, Clock::time_point deadline)
{
    auto *bytes = static_cast<std::uint8_t *>(into);
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return Read::stopped;
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return Read::stopped;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Read::stopped;
        if (got == 0) return Read::ended;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return Read::whole;
}

// Ends the helper however it stands: waits for its exit until the deadline
// unless told to kill it at once. Says whether it exited with 0 by itself.
bool reap(pid_t child, bool kill_first, Clock::time_point deadline)
{
    auto pause = std::chrono::milliseconds(1);
    while (!kill_first) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (ended < 0 && errno != EINTR) return false;
        const auto now = Clock::now();
        if (now >= deadline) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return false;
}

// The answer: a header within the box, its pixels, then the end.
std::optional<GrayImage> read_answer(int fd, std::size_t fit_width, std::size_t fit_height, Clock::time_point deadline)
{
    SvgAnswerHeader header{};
    if (read_before(fd, &header, sizeof header, deadline) != Read::whole) return std::nullopt;
    // The helper renders at most the box: anything larger is not its answer.
    if (header.width == 0 || header.height == 0 || header.width > std::max(fit_width, min_cover_side) ||
        header.height > std::max(fit_height, min_cover_side) ||
        std::uint64_t{header.width} * header.height > max_picture_pixels)
        return std::nullopt;
    GrayImage image{header.width, header.height, std::vector<std::uint8_t>(std::size_t{header.width} * header.height)};
    if (read_before(fd, image.pixels.data(), image.pixels.size(), deadline) != Read::whole) return std::nullopt;
    std::uint8_t more = 0;
    if (read_before(fd, &more, 1, deadline) != Read::ended) return std::nullopt;
    return image;
}

std::optional<GrayImage> render_isolated(std::span<const std::uint8_t> bytes, std::size_t fit_width,
                                         std::size_t fit_height)
{
    const auto renderer = find_renderer();
    if (!renderer) return std::nullopt;
    UniqueFd document = document_file(bytes);
    auto answer = make_pipe();
    auto failure = make_pipe();
    if (!document || !answer || !failure) return std::nullopt;
    // A document that cannot be rendered prints nothing: librsvg's own
    // words on it (a Rust runtime's last line when the memory limit ends
    // it) go nowhere. Sanitizer builds keep them, for the sanitizers' reports.
    const UniqueFd quiet{Descriptor(sanitized ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC))};
    std::string path = renderer->string(), width = std::to_string(fit_width), height = std::to_string(fit_height);
    char *const arguments[] = {path.data(), width.data(), height.data(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0)
        start_renderer(path.c_str(), arguments, document.get().get(), answer->writing.get().get(),
                       failure->writing.get().get(), quiet ? quiet.get().get() : -1);
    document.reset();
    answer->writing.reset();
    failure->writing.reset();
    const auto deadline = Clock::now() + svg_deadline;
    int error = 0;
    switch (read_before(failure->reading.get().get(), &error, sizeof error, deadline)) {
    case Read::ended: break; // exec closed the pipe: the helper runs
    case Read::whole:
        say_once("does not start: " + path + ": " + std::strerror(error));
        reap(child, false, deadline);
        return std::nullopt;
    case Read::stopped: reap(child, true, deadline); return std::nullopt;
    }
    auto image = read_answer(answer->reading.get().get(), fit_width, fit_height, deadline);
    const bool ended_well = reap(child, !image, deadline);
    if (!ended_well) return std::nullopt;
    return image;
}

} // namespace

std::optional<GrayImage> decode_svg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    if (bytes.empty() || bytes.size() > max_picture_bytes || !renderable(bytes)) return std::nullopt;
    return render_isolated(bytes, fit_width, fit_height);
}

void look_for_svg_renderer_in(std::vector<std::filesystem::path> places)
{
    renderer_lookup() = {std::move(places), false};
}

} // namespace inkview::services
