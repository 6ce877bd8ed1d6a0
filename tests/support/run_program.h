// Runs a program as a child process, for tests that drive a whole binary:
// extra environment variables, standard output and error captured, and a
// time limit after which the child is killed (a hang is a failure, not a
// stuck test run).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

struct ProgramRun {
    bool started = false;
    bool timed_out = false;
    bool exited = false; // ended by exit (not by a signal)
    int exit_status = -1;
    int signal = 0;
    std::string output; // standard output
    std::string errors; // standard error
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// argv[0] is the program's path. The environment is the test's own plus
// (or overriding) the given variables.
ProgramRun run_program(const std::vector<std::string> &argv, const Environment &environment,
                       std::chrono::milliseconds limit);

} // namespace fixtures
