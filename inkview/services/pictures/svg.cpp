// SVG covers: librsvg renders them in a helper program of its own
// (svg_render.h), started for each cover with limits on its time and
// memory, and waited for only until the cover lookup's deadline
// (deadline.h). The document goes through the scan of every XML document
// here; the helper checks the rest (svg_render/svg_check.h) before
// rendering, and its answer is taken only at the size asked for. Each way
// it can fail has its reason, for the trace.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "helpers/child_process.h"
#include "helpers/owners.h"
#include "services/deadline.h"
#include "services/pictures/images.h"
#include "services/pictures/svg_render.h"
#include "support/library_files.h"
#include "text/fonts.h"
#include "xml_prescan.h"

namespace inkview::services {
namespace {

// ---- The rendering helper --------------------------------------------------

// What librsvg does for a drawing (filters over whole layers, references
// that reuse references, markers at every vertex) is not bounded by any
// count that can be taken beforehand: a one-megabyte document of blurred
// rectangles keeps it busy for over half a minute. So it renders in the
// helper program (svg_render.h), with limits on its processor time and
// address space set between fork and exec; the document goes to it and
// the pixels come back through pipes, and at the deadline it is killed.
// The sanitizers reserve terabytes of address space, so that limit is left
// to them in their builds.
constexpr rlim_t svg_cpu_seconds = 2;
constexpr rlim_t svg_address_space = rlim_t{768} << 20;

constexpr bool sanitized = BOOKINFO_ADDRESS_SANITIZER != 0;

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

std::string system_error(const char *call)
{
    return "the SVG helper cannot be started: " + std::string(call) + ": " + std::strerror(errno);
}

struct Pipe {
    owned::Fd ours;   // the library's end
    owned::Fd theirs; // the helper's, closed here once it is started
};

// For the answer: the helper writes, the library reads.
Result<Pipe> answer_pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Failure{system_error("pipe2")};
    Pipe pipe{above_standard(owned::Fd{owned::Descriptor(ends[0])}), above_standard(owned::Fd{owned::Descriptor(ends[1])})};
    if (!pipe.ours || !pipe.theirs) return Failure{system_error("fcntl")};
    return pipe;
}

// For the document: a stream socket pair rather than a pipe, so that a
// helper that ends before it has read everything gives EPIPE without
// SIGPIPE (MSG_NOSIGNAL), which would end the whole program. Nothing of
// the document touches a file, /proc or a memory file.
Result<Pipe> document_pipe()
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return Failure{system_error("socketpair")};
    Pipe pipe{above_standard(owned::Fd{owned::Descriptor(ends[0])}), above_standard(owned::Fd{owned::Descriptor(ends[1])})};
    if (!pipe.ours || !pipe.theirs) return Failure{system_error("fcntl")};
    return pipe;
}

// The child's side, between fork and exec (helpers/child_process.h): the
// parent may have several threads (the window's), so only system calls,
// on what was prepared before the fork. The helper gets no environment but
// the device's font folder (INKVIEW_FONT_DIR, when it has one), no blocked
// signals and no descriptor but the three standard ones, its
// standard error going to `quiet` when that is open. Returns the error
// of what failed.
int start_renderer(const char *path, char *const *arguments, char *const *environment, int document, int answer,
                   int report, int quiet, int open_limit)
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
    if (::dup2(document, STDIN_FILENO) < 0 || ::dup2(answer, STDOUT_FILENO) < 0 ||
        (quiet >= 0 && ::dup2(quiet, STDERR_FILENO) < 0))
        return errno;
    // Descriptors that the program opened without close-on-exec; one by
    // one where the kernel has no close_range (before Linux 5.11).
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = STDERR_FILENO + 1; fd < open_limit; ++fd)
            if (fd != report) ::close(fd);
    ::execve(path, arguments, environment);
    return errno;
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

// While the helper runs, SIGCHLD is caught by a handler that writes a
// byte into a pipe, so that its end is an event to wait on together with
// the deadline. A caught SIGCHLD also keeps the helper's status: a program
// that ignores the signal (SIG_IGN) has its children reaped by the kernel,
// and waitpid would fail with ECHILD. The program's own action and this
// thread's mask come back afterwards (a handler of its own misses the
// signals of other children that end while a helper runs).
std::atomic<int> child_ended_pipe{-1};
// Handlers between reading child_ended_pipe and writing to it, which the
// watch waits out before it closes the pipe: another thread's handler
// must never write into a descriptor that has been closed and reused.
std::atomic<int> child_handlers_running{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_child_ended(int)
{
    const int saved = errno;
    child_handlers_running.fetch_add(1);
    const int fd = child_ended_pipe.load();
    const char byte = 0;
    if (fd >= 0) [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    child_handlers_running.fetch_sub(1);
    errno = saved;
}

class ChildEndWatch {
public:
    ChildEndWatch()
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            problem_ = system_error("pipe2");
            return;
        }
        reading_.reset(owned::Descriptor(ends[0]));
        writing_.reset(owned::Descriptor(ends[1]));
        child_ended_pipe.store(ends[1]);
        struct sigaction caught {};
        caught.sa_handler = note_child_ended;
        caught.sa_flags = SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&caught.sa_mask);
        if (::sigaction(SIGCHLD, &caught, &old_action_) != 0) {
            problem_ = system_error("sigaction");
            return;
        }
        restore_action_ = true;
        sigset_t child;
        sigemptyset(&child);
        sigaddset(&child, SIGCHLD);
        restore_mask_ = ::pthread_sigmask(SIG_UNBLOCK, &child, &old_mask_) == 0;
    }
    ~ChildEndWatch()
    {
        if (restore_mask_) ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
        if (restore_action_) ::sigaction(SIGCHLD, &old_action_, nullptr);
        child_ended_pipe.store(-1);
        while (child_handlers_running.load() != 0) {
        }
    }
    ChildEndWatch(const ChildEndWatch &) = delete;
    ChildEndWatch &operator=(const ChildEndWatch &) = delete;

    // Empty when the watch is set.
    const std::string &problem() const { return problem_; }

    // Waits for a SIGCHLD since the last call, or the deadline.
    bool wait(const Deadline &deadline) const
    {
        if (!deadline.wait(reading_.get().get(), POLLIN)) return false;
        char bytes[64];
        while (::read(reading_.get().get(), bytes, sizeof bytes) > 0) {
        }
        return true;
    }

private:
    owned::Fd reading_;
    owned::Fd writing_;
    std::string problem_;
    struct sigaction old_action_ {};
    sigset_t old_mask_{};
    bool restore_action_ = false;
    bool restore_mask_ = false;
};

const std::string too_late = "not rendered within the cover lookup's time";

// Writes the whole document before the deadline, then closes the
// library's end: the helper reads to its end before it answers. Empty
// when sent; a helper that stops reading is the answer's to judge.
std::string send_document(owned::Fd channel, std::span<const std::uint8_t> bytes, const Deadline &deadline)
{
    const int fd = channel.get().get();
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!deadline.wait(fd, POLLOUT)) return too_late;
        } else {
            return {}; // EPIPE, ECONNRESET: the helper ended or closed its input
        }
    }
    return {};
}

enum class Read { whole, ended, stopped };

// Reads exactly size bytes before the deadline; `ended` when the writer
// closed its end first, `stopped` at the deadline or an error.
Read read_before(int fd, void *into, std::size_t size, const Deadline &deadline)
{
    auto *bytes = static_cast<std::uint8_t *>(into);
    while (size > 0) {
        if (!deadline.wait(fd, POLLIN)) return Read::stopped;
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Read::stopped;
        if (got == 0) return Read::ended;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return Read::whole;
}

// What came back: a picture, or why not. `ended` when the helper closed
// its output before its answer was whole: its exit status then says more.
struct Answer {
    std::optional<GrayImage> image;
    Read read = Read::whole;
    std::string fault;
};

// The answer: a header within the box, its pixels, then the end.
Answer read_answer(int fd, Size box, const Deadline &deadline)
{
    SvgAnswerHeader header{};
    if (const Read read = read_before(fd, &header, sizeof header, deadline); read != Read::whole)
        return {std::nullopt, read, read == Read::stopped ? too_late : ""};
    // The helper renders at most the box: anything larger is not its answer.
    if (header.width == 0 || header.height == 0 || header.width > std::max(box.width, min_cover_side) ||
        header.height > std::max(box.height, min_cover_side) ||
        std::uint64_t{header.width} * header.height > max_picture_pixels)
        return {std::nullopt, Read::whole, "the SVG helper answered a picture larger than the box"};
    GrayImage image{header.width, header.height, std::vector<std::uint8_t>(std::size_t{header.width} * header.height)};
    if (const Read read = read_before(fd, image.pixels.data(), image.pixels.size(), deadline); read != Read::whole)
        return {std::nullopt, read, read == Read::stopped ? too_late : ""};
    std::uint8_t more = 0;
    switch (read_before(fd, &more, 1, deadline)) {
    case Read::ended: return {std::move(image), Read::whole, ""};
    case Read::whole: return {std::nullopt, Read::whole, "the SVG helper answered more than a picture"};
    case Read::stopped: break;
    }
    return {std::nullopt, Read::stopped, too_late};
}

// Ends the helper however it stands: waits for its exit until the deadline
// unless told to kill it at once. Empty when it exited with 0 by itself,
// else why not.
std::string reap(pid_t child, bool kill_first, const ChildEndWatch &watch, const Deadline &deadline)
{
    std::string reason = too_late;
    while (!kill_first) {
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
            if (WIFEXITED(status) && WEXITSTATUS(status) == svg_not_rendered) return "no picture that can be decoded";
            if (WIFEXITED(status)) return "the SVG helper ended with status " + std::to_string(WEXITSTATUS(status));
            return "the SVG helper was stopped by signal " + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
        }
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) return std::string("the SVG helper's end is unknown: waitpid: ") + std::strerror(errno);
        if (!watch.wait(deadline)) break;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return reason;
}

// One helper at a time: SIGCHLD's action and the pipe it writes into are
// the whole process's.
std::mutex one_helper_at_a_time;

Result<GrayImage> render_isolated(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline)
{
    const std::lock_guard<std::mutex> one(one_helper_at_a_time);
    const auto renderer = find_renderer();
    if (!renderer) return Failure{"the SVG helper " + std::string(INKVIEW_SVG_RENDERER) + " is missing"};
    auto document = document_pipe();
    if (!document) return document.failure();
    auto answer = answer_pipe();
    if (!answer) return answer.failure();
    if (::fcntl(document->ours.get().get(), F_SETFL, O_NONBLOCK) != 0) return Failure{system_error("fcntl")};
    // A document that cannot be rendered prints nothing: librsvg's own
    // words on it (a Rust runtime's last line when the memory limit ends
    // it) go nowhere. Sanitizer builds keep them, for the sanitizers' reports.
    const owned::Fd quiet{owned::Descriptor(sanitized ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC))};
    std::string path = renderer->string(), width = std::to_string(box.width), height = std::to_string(box.height);
    char *const arguments[] = {path.data(), width.data(), height.data(), nullptr};
    // The helper draws text with the files that the library draws with.
    std::string font_dir = "INKVIEW_FONT_DIR=" + fonts().font_dir();
    char *const environment[] = {fonts().font_dir().empty() ? nullptr : font_dir.data(), nullptr};
    const ChildEndWatch watch;
    if (!watch.problem().empty()) return Failure{watch.problem()};
    const int open_limit = descriptor_limit();
    const helpers::StartedChild child = helpers::start_child([&](int report) {
        return start_renderer(path.c_str(), arguments, environment, document->theirs.get().get(),
                              answer->theirs.get().get(), report, quiet ? quiet.get().get() : -1, open_limit);
    });
    if (child.pid < 0) {
        errno = child.error;
        return Failure{system_error("fork")};
    }
    document->theirs.reset();
    answer->theirs.reset();
    if (!deadline.wait(child.report.get().get(), POLLIN)) {
        reap(child.pid, true, watch, deadline);
        return Failure{too_late};
    }
    if (const int error = helpers::read_start_report(child.report.get().get()); error != 0) {
        say_once("does not start: " + path + ": " + std::strerror(error));
        reap(child.pid, false, watch, deadline);
        return Failure{"the SVG helper does not start: " + std::string(std::strerror(error))};
    }
    if (std::string late = send_document(std::move(document->ours), bytes, deadline); !late.empty()) {
        reap(child.pid, true, watch, deadline);
        return Failure{std::move(late)};
    }
    Answer got = read_answer(answer->ours.get().get(), box, deadline);
    // A helper that closed its output says why by its exit; any other fault
    // ends it at once.
    const bool wait_for_exit = got.image || got.read == Read::ended;
    const std::string ending = reap(child.pid, !wait_for_exit, watch, deadline);
    if (got.image && ending.empty()) return std::move(*got.image);
    if (!got.fault.empty()) return Failure{got.fault};
    if (!ending.empty()) return Failure{ending};
    return Failure{"the SVG helper's answer is not whole"};
}

} // namespace

Result<GrayImage> render_svg_cover(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline)
{
    if (bytes.empty() || bytes.size() > max_picture_bytes) return Failure{"no picture that can be decoded"};
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!xml_prescan::parseable(xml_prescan::scan(text))) return Failure{"no picture that can be decoded"};
    if (deadline.passed()) return Failure{too_late};
    return render_isolated(bytes, box, deadline);
}

std::optional<GrayImage> decode_svg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    auto image = render_svg_cover(bytes, {fit_width, fit_height}, Deadline(cover_lookup_time));
    if (!image) return std::nullopt;
    return std::move(*image);
}

void look_for_svg_renderer_in(std::vector<std::filesystem::path> places)
{
    renderer_lookup() = {std::move(places), false};
}

} // namespace inkview::services
