// SVG covers: librsvg renders them in a helper program of its own
// (svg_render.h), started for each cover with limits on its time and
// memory. The document goes through the scan of every XML document here;
// the helper checks the rest (svg_render/svg_check.h) before rendering,
// and its answer is taken only at the size asked for.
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

#include "helpers/owners.h"
#include "picture_format.h"
#include "services/pictures/images.h"
#include "services/pictures/svg_render.h"
#include "support/library_files.h"
#include "support/strings.h"
#include "xml_prescan.h"

namespace inkview::services {
namespace {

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

constexpr bool sanitized = BOOKINFO_ADDRESS_SANITIZER != 0;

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
    std::vector<std::filesystem::path> places = lookup.places;
    if (places.empty()) {
        const LibraryFile file = library_file(INKVIEW_SVG_RENDERER);
        if (file.path.empty()) {
            say_once("has no place: the program's own path cannot be read");
            return std::nullopt;
        }
        if (!file.refusal.empty()) {
            say_once(file.refusal);
            return std::nullopt;
        }
        places.push_back(file.path);
    }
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
owned::Fd above_standard(owned::Fd fd)
{
    if (!fd || fd.get().get() > STDERR_FILENO) return fd;
    return owned::Fd{owned::Descriptor(::fcntl(fd.get().get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1))};
}

owned::Fd document_file(std::span<const std::uint8_t> bytes)
{
    owned::Fd file{owned::Descriptor(::memfd_create("svg-cover", MFD_CLOEXEC))};
    if (!file || !owned::write_all(file.get().get(), bytes.data(), bytes.size()) || ::lseek(file.get().get(), 0, SEEK_SET) != 0)
        return {};
    return above_standard(std::move(file));
}

struct Pipe {
    owned::Fd reading;
    owned::Fd writing;
};

std::optional<Pipe> make_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    Pipe pipe{above_standard(owned::Fd{owned::Descriptor(ends[0])}), above_standard(owned::Fd{owned::Descriptor(ends[1])})};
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
                                 int quiet, int open_limit)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit cpu{svg_cpu_seconds, svg_cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // A helper stopped at its limits writes no core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!sanitized) {
        const rlimit space{svg_address_space, svg_address_space};
        setrlimit(RLIMIT_AS, &space);
    }
    int error = 0;
    if (::dup2(document, STDIN_FILENO) < 0 || ::dup2(answer, STDOUT_FILENO) < 0 ||
        (quiet >= 0 && ::dup2(quiet, STDERR_FILENO) < 0)) {
        error = errno;
    } else {
        // Descriptors that the program opened without close-on-exec; one by
        // one where the kernel has no close_range (before Linux 5.11).
        if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
            for (int fd = STDERR_FILENO + 1; fd < open_limit; ++fd)
                if (fd != failure) ::close(fd);
        char *const environment[] = {nullptr};
        ::execve(path, arguments, environment);
        error = errno;
    }
    while (::write(failure, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// The descriptors a process may have open, for closing them one by one:
// the soft limit, or a million when there is none.
int descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > (1u << 20))
        return 1 << 20;
    return static_cast<int>(limit.rlim_cur);
}

// SIGCHLD at its default while the helper runs: a program that ignores it
// (SIG_IGN) has its children reaped by the kernel, and waitpid would fail
// with ECHILD instead of giving the helper's status.
class DefaultChildSignal {
public:
    DefaultChildSignal()
    {
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        sigemptyset(&standard.sa_mask);
        restore_ = ::sigaction(SIGCHLD, &standard, &old_) == 0;
    }
    ~DefaultChildSignal()
    {
        if (restore_) ::sigaction(SIGCHLD, &old_, nullptr);
    }
    DefaultChildSignal(const DefaultChildSignal &) = delete;
    DefaultChildSignal &operator=(const DefaultChildSignal &) = delete;

private:
    struct sigaction old_ {};
    bool restore_ = false;
};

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
    owned::Fd document = document_file(bytes);
    auto answer = make_pipe();
    auto failure = make_pipe();
    if (!document || !answer || !failure) return std::nullopt;
    // A document that cannot be rendered prints nothing: librsvg's own
    // words on it (a Rust runtime's last line when the memory limit ends
    // it) go nowhere. Sanitizer builds keep them, for the sanitizers' reports.
    const owned::Fd quiet{owned::Descriptor(sanitized ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC))};
    std::string path = renderer->string(), width = std::to_string(fit_width), height = std::to_string(fit_height);
    char *const arguments[] = {path.data(), width.data(), height.data(), nullptr};
    const DefaultChildSignal child_signal;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0)
        start_renderer(path.c_str(), arguments, document.get().get(), answer->writing.get().get(),
                       failure->writing.get().get(), quiet ? quiet.get().get() : -1, descriptor_limit());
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
    if (bytes.empty() || bytes.size() > max_picture_bytes) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!xml_prescan::parseable(xml_prescan::scan(text))) return std::nullopt;
    return render_isolated(bytes, fit_width, fit_height);
}

void look_for_svg_renderer_in(std::vector<std::filesystem::path> places)
{
    renderer_lookup() = {std::move(places), false};
}

} // namespace inkview::services
