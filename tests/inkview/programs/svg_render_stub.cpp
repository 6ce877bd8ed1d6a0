// A stand-in for the SVG rendering helper, for the tests of the library's
// side of it: started the way the helper is (BOX_WIDTH BOX_HEIGHT, the
// document on standard input), it answers as a comment in the document
// says, "<!-- stub:WHAT -->", well or in one of the ways a broken or
// hostile helper could:
//
//   echo         the box asked for, its pixels the document's bytes over and over
//   environment  the same, but only when it was given no environment at all
//   limits       the same, but only with no core file allowed, at most
//                3 s of processor time, an address space below 300 MB
//                (outside the sanitizers' builds, which reserve
//                terabytes) and no descriptor open beyond the standard three
//                (neither of these two under qemu's user emulation, which
//                keeps a guest's address-space limit to itself, the
//                emulator needing its own, and descriptors of its own open)
//   dies         killed by a signal before it answers
//   short        the header of the box, then half of its pixels
//   long         the whole answer and one byte more
//   larger       an answer twice the box on each side
//   fails        the whole answer, then exit status 1
//   silent       nothing: it hangs
//   closes       the whole answer, then it closes its output and hangs
//
// Beside the path it was started by, a file "runs" gets a line for each
// run, and a FIFO "hung" a byte when it starts to hang, when they are
// there: a test's deadline can pass on that event rather than on the clock.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

extern char **environ;

namespace {

std::string read_all()
{
    std::string bytes;
    char block[4096];
    for (ssize_t got; (got = ::read(STDIN_FILENO, block, sizeof block)) > 0;)
        bytes.append(block, static_cast<std::size_t>(got));
    return bytes;
}

void write_all(const void *data, std::size_t size)
{
    const auto *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, bytes, size);
        if (written <= 0) std::exit(3);
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
}

void answer(std::uint32_t width, std::uint32_t height, const std::string &document, std::size_t pixels)
{
    const std::uint32_t header[2] = {width, height};
    write_all(header, sizeof header);
    std::vector<char> raster(pixels);
    for (std::size_t i = 0; i < pixels; ++i) raster[i] = document[i % document.size()];
    write_all(raster.data(), raster.size());
}

std::string beside(const char *program, const char *name)
{
    const std::string path(program);
    const auto slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
}

void note(const char *program, const char *name, const char *what)
{
    const int fd = ::open(beside(program, name).c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] const ssize_t written = ::write(fd, what, std::strlen(what));
    ::close(fd);
}

// Until the library kills it; a minute at most.
void hang(const char *program)
{
    note(program, "hung", "!");
    ::sleep(60);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) return 2;
    note(argv[0], "runs", "run\n");
    const auto width = static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const auto height = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const std::size_t box = std::size_t{width} * height;
    const std::string document = read_all();
    const auto at = document.find("<!-- stub:");
    if (at == std::string::npos || document.empty()) return 2;
    const std::string what = document.substr(at + 10, document.find(' ', at + 10) - (at + 10));
    if (what == "echo") answer(width, height, document, box);
    if (what == "environment") {
        if (environ && *environ) return 1;
        answer(width, height, document, box);
    }
    if (what == "limits") {
        rlimit core{}, cpu{}, space{};
        if (getrlimit(RLIMIT_CORE, &core) != 0 || core.rlim_max != 0) return 1;
        if (getrlimit(RLIMIT_CPU, &cpu) != 0 || cpu.rlim_max == RLIM_INFINITY || cpu.rlim_max > 3) return 1;
        if (getrlimit(RLIMIT_AS, &space) != 0) return 1;
        constexpr bool own_space = BOOKINFO_ADDRESS_SANITIZER || STUB_EMULATED;
        if (!own_space && (space.rlim_max == RLIM_INFINITY || space.rlim_max >= (rlim_t{300} << 20))) return 1;
        for (int fd = 3; fd < 1024 && !STUB_EMULATED; ++fd)
            if (fcntl(fd, F_GETFD) >= 0) return 1;
        answer(width, height, document, box);
    }
    if (what == "dies") std::raise(SIGKILL);
    if (what == "short") answer(width, height, document, box / 2);
    if (what == "long") answer(width, height, document, box + 1);
    if (what == "larger") answer(2 * width, 2 * height, document, 4 * box);
    if (what == "fails") {
        answer(width, height, document, box);
        return 1;
    }
    if (what == "silent") hang(argv[0]);
    if (what == "closes") {
        answer(width, height, document, box);
        ::close(STDOUT_FILENO);
        hang(argv[0]);
    }
    return 0;
}
