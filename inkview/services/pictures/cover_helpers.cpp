// Cover pictures decoded in helper processes (svg_render.h): each is
// started for one picture with limits on its processor time and address
// space, fed the picture through a socket, and waited for only until the
// cover lookup's one deadline (deadline.h), when it is killed; its answer
// comes back through a pipe and is taken only when whole, at a size it may
// give, from a helper that then exits with 0. Whatever a library does
// inside one call, the lookup's time and the helper's memory hold.
//
// The helper is watched through a descriptor of its own (pidfd_open),
// polled with its pipes and the deadline: nothing of the whole process
// (a SIGCHLD action, a lock) is touched, so that any number of threads
// can decode covers at once. SVG documents go through the scan of every
// XML document here; the helper checks the rest (svg_render/svg_check.h).
// Each way it can fail has its reason, for the trace.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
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
#include "xml_prescan.h"

namespace inkview::services {
namespace {

// ---- The helpers -----------------------------------------------------------

// What librsvg does for a drawing (filters over whole layers, references
// that reuse references) and what libjpeg does for one call (a progressive
// picture's every scan inside jpeg_start_decompress) is not bounded by any
// count that can be taken beforehand. So pictures are decoded in a helper
// with limits on its processor time and address space, set between fork
// and exec, the address space below the 300 MB that showing a book may
// take. The sanitizers reserve terabytes of address space, so that limit
// is left to them in their builds.
constexpr rlim_t helper_cpu_seconds = 2;
constexpr rlim_t helper_address_space = rlim_t{256} << 20;

constexpr bool sanitized = BOOKINFO_ADDRESS_SANITIZER != 0;

struct Helper {
    const char *program;                       // its file name in the library's folder
    const char *name;                          // "the SVG helper", in reasons
    const char *needed_by;                     // "SVG covers", in the line said once
    const char *too_late;                      // the reason when the deadline passes
    bool boxed;                                // answers at most the box
    bool fonts;                                // gets the device's font folder
    std::vector<std::filesystem::path> places; // none: the library's own place
    std::atomic<bool> said{false};
};

Helper &svg_helper()
{
    static Helper helper{INKVIEW_SVG_RENDERER,
                         "the SVG helper",
                         "SVG covers",
                         "not rendered within the cover lookup's time",
                         true,
                         true,
                         {},
                         {}};
    return helper;
}

Helper &picture_helper()
{
    static Helper helper{INKVIEW_PICTURE_DECODER,
                         "the picture helper",
                         "covers",
                         "not decoded within the cover lookup's time",
                         false,
                         false,
                         {},
                         {}};
    return helper;
}

// A missing or broken helper is a fault of the installation, not of the
// book: it is said once a process, and each such cover is then no cover.
void say_once(Helper &helper, const std::string &what)
{
    if (helper.said.exchange(true)) return;
    std::fprintf(stderr, "inkview: %s need the helper %s, which %s\n", helper.needed_by, helper.program, what.c_str());
}

std::optional<std::filesystem::path> find_helper(Helper &helper)
{
    std::vector<std::filesystem::path> places = helper.places;
    if (places.empty()) {
        const LibraryFile file = library_file(helper.program);
        if (file.path.empty()) {
            say_once(helper, "has no place: the program's own path cannot be read");
            return std::nullopt;
        }
        if (!file.usable) {
            say_once(helper, file.usable.reason());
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
    say_once(helper, "is not in any of: " + tried);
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

std::string system_error(const Helper &helper, const char *call)
{
    return helper.name + std::string(" cannot be started: ") + call + ": " + std::strerror(errno);
}

struct Pipe {
    owned::Fd ours;   // the library's end
    owned::Fd theirs; // the helper's, closed here once it is started
};

// For the answer: the helper writes, the library reads.
Result<Pipe> answer_pipe(const Helper &helper)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return Failure{system_error(helper, "pipe2")};
    Pipe pipe{above_standard(owned::Fd{owned::Descriptor(ends[0])}),
              above_standard(owned::Fd{owned::Descriptor(ends[1])})};
    if (!pipe.ours || !pipe.theirs) return Failure{system_error(helper, "fcntl")};
    return pipe;
}

// For the picture: a stream socket pair rather than a pipe, so that a
// helper that ends before it has read everything gives EPIPE without
// SIGPIPE (MSG_NOSIGNAL), which would end the whole program. Nothing of
// the picture touches a file, /proc or a memory file.
Result<Pipe> picture_pipe(const Helper &helper)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return Failure{system_error(helper, "socketpair")};
    Pipe pipe{above_standard(owned::Fd{owned::Descriptor(ends[0])}),
              above_standard(owned::Fd{owned::Descriptor(ends[1])})};
    if (!pipe.ours || !pipe.theirs) return Failure{system_error(helper, "fcntl")};
    if (::fcntl(pipe.ours.get().get(), F_SETFL, O_NONBLOCK) != 0) return Failure{system_error(helper, "fcntl")};
    return pipe;
}

// The child's side, between fork and exec (helpers/child_process.h): the
// parent may have several threads (the window's), so only system calls,
// on what was prepared before the fork. The helper gets no environment but
// the device's font folder (INKVIEW_FONT_DIR, when it has one and the
// helper draws text), no blocked signals and no descriptor but the three
// standard ones, its standard error going to `quiet` when that is open.
// Returns the error of what failed.
int start_helper(const char *path, char *const *arguments, char *const *environment, int picture, int answer,
                 int report, int quiet, int open_limit)
{
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit cpu{helper_cpu_seconds, helper_cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
    // A helper stopped at its limits writes no core file.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (!sanitized) {
        const rlimit space{helper_address_space, helper_address_space};
        setrlimit(RLIMIT_AS, &space);
    }
    if (::dup2(picture, STDIN_FILENO) < 0 || ::dup2(answer, STDOUT_FILENO) < 0 ||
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

// ---- Watching a helper -----------------------------------------------------

// glibc 2.36's <sys/pidfd.h> declares its wrappers without C linkage for
// C++ on some targets (armhf): the system calls are made directly.
int open_pidfd(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }

void kill_through(int pidfd) { ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0U); }

// How a helper ended: its wait status, or nothing when it cannot be known
// (a program that ignores SIGCHLD has its children reaped by the kernel).
using Ending = std::optional<int>;

// A started helper, watched through its pidfd: readable once it has
// ended. A kernel without pidfd_open (before Linux 5.3) is asked in short
// steps instead. Whatever happens, the helper is killed and reaped before
// this goes: no child is left behind.
class Process {
public:
    explicit Process(pid_t pid) : pid_(pid), pidfd_(owned::Descriptor(open_pidfd(pid)))
    {
        // ESRCH: already ended and reaped by the kernel (SIGCHLD ignored).
        if (!pidfd_ && errno == ESRCH) gone_ = true;
    }
    ~Process()
    {
        if (reaped_) return;
        kill();
        end();
    }
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;

    // Waits for the helper to end by itself; false when the deadline
    // passes first.
    bool wait_for_end(const Deadline &deadline) const
    {
        if (gone_) return true;
        if (pidfd_) return deadline.wait(pidfd_.get().get(), POLLIN);
        for (;;) {
            siginfo_t info{};
            const int waited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
            if ((waited == 0 && info.si_pid == pid_) || (waited < 0 && errno == ECHILD)) return true;
            if (waited < 0 && errno != EINTR) return true; // end() says what is wrong
            if (!deadline.pause(std::chrono::milliseconds(1))) return false;
        }
    }

    void kill() const
    {
        if (gone_) return;
        if (pidfd_)
            kill_through(pidfd_.get().get());
        else
            ::kill(pid_, SIGKILL);
    }

    // Reaps the helper, once it has ended or been killed.
    Ending end()
    {
        reaped_ = true;
        if (gone_) return std::nullopt;
        siginfo_t info{};
        int waited;
        while ((waited = pidfd_ ? ::waitid(P_PIDFD, static_cast<id_t>(pidfd_.get().get()), &info, WEXITED)
                                : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED)) < 0 &&
               errno == EINTR) {
        }
        if (waited < 0) return std::nullopt;
        if (info.si_code == CLD_EXITED) return (info.si_status & 0xFF) << 8;
        return info.si_status & 0x7F; // killed or dumped: the signal
    }

private:
    pid_t pid_;
    owned::Fd pidfd_;
    bool gone_ = false;
    bool reaped_ = false;
};

// ---- Talking to a helper ---------------------------------------------------

enum class Sent { whole, cut_short };

// Writes the whole picture before the deadline, then closes the library's
// end: the helper reads to its end before it answers. `cut_short` when the
// helper stopped reading (it ended or closed its input): its answer says
// why; a failure when the deadline passed first.
Result<Sent> send_picture(owned::Fd channel, std::span<const std::uint8_t> bytes, const Deadline &deadline,
                          const Helper &helper)
{
    const int fd = channel.get().get();
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno == EINTR) {
            continue;
        } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!deadline.wait(fd, POLLOUT)) return Failure{helper.too_late};
        } else {
            return Sent::cut_short; // EPIPE, ECONNRESET
        }
    }
    return Sent::whole;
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
// its output before its answer was whole, or said why it has none: its
// exit status then says more.
struct Answer {
    std::optional<GrayImage> image;
    Read read = Read::whole;
    std::optional<std::string> reason; // a fault of the answer
    std::string said;                  // the helper's own reason for having none
};

Answer faulty(Read read, std::string reason) { return {std::nullopt, read, std::move(reason), ""}; }

// An answer cut short: too late when the deadline stopped it, else the
// helper closed its output, and its exit says why.
Answer cut_short(Read read, const Helper &helper)
{
    if (read == Read::stopped) return faulty(read, helper.too_late);
    return {std::nullopt, read, std::nullopt, ""};
}

// The end of the answer: nothing more.
Read read_end(int fd, const Deadline &deadline)
{
    std::uint8_t more = 0;
    return read_before(fd, &more, 1, deadline);
}

// The helper's reason in place of a picture, then the end.
Answer read_reason(int fd, std::uint32_t size, const Deadline &deadline, const Helper &helper)
{
    std::string reason(size, '\0');
    Read read = read_before(fd, reason.data(), reason.size(), deadline);
    if (read == Read::whole) read = read_end(fd, deadline);
    if (read == Read::stopped) return faulty(read, helper.too_late);
    if (read == Read::whole) return faulty(Read::whole, helper.name + std::string(" answered more than a reason"));
    return {std::nullopt, Read::ended, std::nullopt, std::move(reason)};
}

bool within(const SvgAnswerHeader &header, Size box, const Helper &helper)
{
    const std::uint64_t pixels = std::uint64_t{header.width} * header.height;
    if (header.width == 0 || header.height == 0 || pixels > max_picture_pixels) return false;
    // The SVG helper renders at most the box; a decoded picture may be
    // larger, up to the bitmap record's sides.
    if (helper.boxed)
        return header.width <= std::max(box.width, min_cover_side) &&
               header.height <= std::max(box.height, min_cover_side);
    return header.width <= 0xFFFF && header.height <= 0xFFFF;
}

// The answer: a header within the box, its pixels, then the end.
Answer read_answer(int fd, Size box, const Deadline &deadline, const Helper &helper)
{
    SvgAnswerHeader header{};
    if (const Read read = read_before(fd, &header, sizeof header, deadline); read != Read::whole)
        return cut_short(read, helper);
    if (header.width == 0 && header.height > 0 && header.height <= max_failure_bytes)
        return read_reason(fd, header.height, deadline, helper);
    if (!within(header, box, helper))
        return faulty(Read::whole, helper.name + std::string(" answered a picture larger than the box"));
    GrayImage image{header.width, header.height, std::vector<std::uint8_t>(std::size_t{header.width} * header.height)};
    if (const Read read = read_before(fd, image.pixels.data(), image.pixels.size(), deadline); read != Read::whole)
        return cut_short(read, helper);
    switch (read_end(fd, deadline)) {
    case Read::ended: return {std::move(image), Read::whole, std::nullopt, ""};
    case Read::whole: return faulty(Read::whole, helper.name + std::string(" answered more than a picture"));
    case Read::stopped: break;
    }
    return faulty(Read::stopped, helper.too_late);
}

// Ends the helper however it stands: waits for its exit until the deadline
// unless told to kill it at once. Nothing when it exited with 0 by itself
// (or its end cannot be known), else why not; `said` is its own reason for
// having no picture.
Result<void> finish(Process &process, bool kill_first, const Deadline &deadline, const Helper &helper,
                    const std::string &said)
{
    if (kill_first || !process.wait_for_end(deadline)) {
        process.kill();
        process.end();
        return Failure{helper.too_late};
    }
    const Ending ending = process.end();
    if (!ending) return {};
    const int status = *ending;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status) && WEXITSTATUS(status) == svg_not_rendered)
        return Failure{said.empty() ? std::string(no_decodable_picture) : said};
    if (WIFEXITED(status))
        return Failure{helper.name + std::string(" ended with status ") + std::to_string(WEXITSTATUS(status))};
    return Failure{helper.name + std::string(" was stopped by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")"};
}

// The helper's whole exchange, once it has started: the picture in, the
// answer out, its end.
Result<GrayImage> exchange(Process &process, Pipe &picture, Pipe &answer, std::span<const std::uint8_t> bytes, Size box,
                           const Deadline &deadline, const Helper &helper)
{
    const auto sent = send_picture(std::move(picture.ours), bytes, deadline, helper);
    if (!sent) return sent.failure(); // the deadline: the process is killed as it goes
    Answer got = read_answer(answer.ours.get().get(), box, deadline, helper);
    // A helper that closed its output says why by its exit; any other fault
    // ends it at once.
    const bool wait_for_exit = got.image || got.read == Read::ended;
    const auto ending = finish(process, !wait_for_exit, deadline, helper, got.said);
    if (got.image && ending) return std::move(*got.image);
    if (got.reason) return Failure{*got.reason};
    if (!ending) return ending.failure();
    if (!got.said.empty()) return Failure{got.said};
    return Failure{helper.name + std::string("'s answer is not whole")};
}

Result<GrayImage> run_helper(Helper &helper, std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline,
                             const std::string &fonts)
{
    const auto program = find_helper(helper);
    if (!program) return Failure{helper.name + std::string(" ") + helper.program + " is missing"};
    auto picture = picture_pipe(helper);
    if (!picture) return picture.failure();
    auto answer = answer_pipe(helper);
    if (!answer) return answer.failure();
    // A picture that cannot be decoded prints nothing: the libraries' own
    // words on it (a Rust runtime's last line when the memory limit ends
    // it) go nowhere. Sanitizer builds keep them, for the sanitizers' reports.
    const owned::Fd quiet{owned::Descriptor(sanitized ? -1 : ::open("/dev/null", O_WRONLY | O_CLOEXEC))};
    std::string path = program->string(), width = std::to_string(box.width), height = std::to_string(box.height);
    char *const arguments[] = {path.data(), width.data(), height.data(), nullptr};
    // The SVG helper draws text with the files that the library draws with.
    std::string font_dir = helper.fonts ? "INKVIEW_FONT_DIR=" + fonts : std::string();
    char *const environment[] = {!helper.fonts || fonts.empty() ? nullptr : font_dir.data(), nullptr};
    const int open_limit = descriptor_limit();
    const helpers::StartedChild child = helpers::start_child([&](int report) {
        return start_helper(path.c_str(), arguments, environment, picture->theirs.get().get(),
                            answer->theirs.get().get(), report, quiet ? quiet.get().get() : -1, open_limit);
    });
    if (child.pid < 0) {
        errno = child.error;
        return Failure{system_error(helper, "fork")};
    }
    Process process(child.pid);
    picture->theirs.reset();
    answer->theirs.reset();
    if (!deadline.wait(child.report.get().get(), POLLIN)) return Failure{helper.too_late};
    if (const int error = helpers::read_start_report(child.report.get().get()); error != 0) {
        say_once(helper, "does not start: " + path + ": " + std::strerror(error));
        return Failure{helper.name + std::string(" does not start: ") + std::strerror(error)};
    }
    return exchange(process, *picture, *answer, bytes, box, deadline, helper);
}

} // namespace

Result<GrayImage> render_svg_cover(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline,
                                   const std::string &font_dir)
{
    if (bytes.empty() || bytes.size() > max_picture_bytes) return Failure{no_decodable_picture};
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    if (!xml_prescan::parseable(xml_prescan::scan(text))) return Failure{no_decodable_picture};
    if (deadline.passed()) return Failure{svg_helper().too_late};
    return run_helper(svg_helper(), bytes, box, deadline, font_dir);
}

Result<GrayImage> decode_cover_picture(std::span<const std::uint8_t> bytes, Size box, const Deadline &deadline,
                                       const std::string &font_dir)
{
    // Every format of the table but SVG is the picture helper's.
    switch (picture_format::sniff(bytes.data(), bytes.size())) {
    case picture_format::Format::svg: return render_svg_cover(bytes, box, deadline, font_dir);
    case picture_format::Format::unknown: return Failure{no_decodable_picture};
    default:
        if (bytes.size() > max_picture_bytes) return Failure{no_decodable_picture};
        if (deadline.passed()) return Failure{picture_helper().too_late};
        return run_helper(picture_helper(), bytes, box, deadline, font_dir);
    }
}

std::optional<GrayImage> decode_svg(std::span<const std::uint8_t> bytes, std::size_t fit_width, std::size_t fit_height)
{
    auto image = render_svg_cover(bytes, {fit_width, fit_height}, Deadline(cover_lookup_time), {});
    if (!image) return std::nullopt;
    return std::move(*image);
}

void look_for_svg_renderer_in(std::vector<std::filesystem::path> places)
{
    svg_helper().places = std::move(places);
    svg_helper().said = false;
}

void look_for_picture_decoder_in(std::vector<std::filesystem::path> places)
{
    picture_helper().places = std::move(places);
    picture_helper().said = false;
}

} // namespace inkview::services
