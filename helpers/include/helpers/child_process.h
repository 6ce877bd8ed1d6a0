// Starting a child process that says whether its program started: the
// child sets itself up and execs; when exec (or anything before it)
// fails, the error number goes back to the parent through a close-on-exec
// pipe, which a successful exec closes without a word. The host library's
// launches of reading programs and its SVG helper start them this way.
#pragma once

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "helpers/owners.h"

namespace helpers {

struct StartedChild {
    pid_t pid = -1;   // -1: no child, error says why
    int error = 0;    // the errno of pipe2 or fork
    owned::Fd report; // the reading end of the report pipe
};

namespace child_process_detail {

// Above the standard three: the child may set those with dup2, which
// must not overwrite the report pipe.
inline int above_standard(int fd)
{
    if (fd < 0 || fd > STDERR_FILENO) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

[[noreturn]] inline void report_and_exit(int report, int error)
{
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    _exit(127);
}

} // namespace child_process_detail

// Forks and calls start(report) in the child, where report is the pipe's
// writing end (to be left open by a child that closes descriptors). The
// parent may have other threads, so start may make system calls only, on
// what was prepared before the fork, and then exec; exec returns only on
// failure, and start then returns the error number, which is reported.
template <typename Start> StartedChild start_child(Start &&start)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {-1, errno, {}};
    owned::Fd reading{owned::Descriptor(child_process_detail::above_standard(ends[0]))};
    owned::Fd writing{owned::Descriptor(child_process_detail::above_standard(ends[1]))};
    if (!reading || !writing) return {-1, errno, {}};
    const pid_t pid = ::fork();
    if (pid < 0) return {-1, errno, {}};
    if (pid == 0) child_process_detail::report_and_exit(writing.get().get(), start(writing.get().get()));
    return {pid, 0, std::move(reading)};
}

// The child's report, once the pipe is readable (or the wait for it is
// one's to give): 0 when its program started (the pipe closed without a
// word), else the error number of what failed.
inline int read_start_report(int report)
{
    int error = 0;
    ssize_t got;
    while ((got = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got < 0) return errno;
    return got == static_cast<ssize_t>(sizeof error) ? error : 0;
}

} // namespace helpers
