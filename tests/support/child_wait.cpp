// Child ends as events: pidfd_open gives a descriptor that becomes
// readable when the child ends, for poll with the limit as its timeout.
// Where the kernel (or an emulator) has no pidfd_open, the wait blocks,
// and the test runner's own time limit is the guard.
#include "child_wait.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fixtures {

int wait_with_limit(pid_t child, std::chrono::milliseconds limit)
{
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    bool killed = false;
    if (pidfd >= 0) {
        pollfd ended{pidfd, POLLIN, 0};
        const auto timeout = static_cast<int>(std::min<long long>(limit.count(), INT_MAX));
        int ready;
        while ((ready = ::poll(&ended, 1, timeout)) < 0 && errno == EINTR) {
        }
        ::close(pidfd);
        if (ready == 0) {
            ::kill(child, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    pid_t done;
    while ((done = ::waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    return done == child && !killed ? status : -1;
}

} // namespace fixtures
