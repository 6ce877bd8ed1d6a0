// Waiting for a test's child process to end, with a limit after which it
// is killed, so that a hang fails the test instead of stalling the run.
// The wait is on the child's end itself (a pidfd), never a loop that
// looks at the clock.
#pragma once

#include <chrono>

#include <sys/types.h>

namespace fixtures {

// The child's wait status, once it has ended; -1 when it was killed at the
// limit or cannot be waited for.
int wait_with_limit(pid_t child, std::chrono::milliseconds limit);

} // namespace fixtures
