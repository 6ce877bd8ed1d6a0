// Child processes for the whole-program tests, through posix_spawn. Output
// goes to files in the test's temporary folder (pipes could fill up while
// the test waits), which are read back once the child has ended.
#include "run_program.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "child_wait.h"
#include "epub_builder.h"

extern char **environ;

namespace fixtures {

namespace {

// An initialised actions object needs two releases in this order: what the library holds inside
// it, then the object itself.
struct FileActionsDestroy {
    void operator()(posix_spawn_file_actions_t *actions) const
    {
        posix_spawn_file_actions_destroy(actions);
        delete actions;
    }
};
using FileActions = std::unique_ptr<posix_spawn_file_actions_t, FileActionsDestroy>;

std::vector<std::string> merged_environment(const Environment &extra)
{
    std::vector<std::string> merged;
    for (char **entry = environ; *entry; ++entry) {
        const std::string_view variable(*entry);
        bool replaced = false;
        // Comparing with the '=' included keeps whole names apart: HOME replaces HOME=/a but not
        // HOMEDIR=/a. Replaced entries are dropped, not left beside the new ones, because getenv
        // returns the first match.
        for (const auto &[name, value] : extra)
            if (variable.starts_with(name + "=")) replaced = true;
        if (!replaced) merged.emplace_back(variable);
    }
    for (const auto &[name, value] : extra) merged.push_back(name + "=" + value);
    return merged;
}

// posix_spawn wants arrays of char pointers closed by a null. The pointers borrow from texts,
// which must stay alive and unchanged while they are used.
std::vector<char *> pointers(std::vector<std::string> &texts)
{
    std::vector<char *> result;
    for (std::string &text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// The process id separates test programs running at once, and the atomic counter separates calls:
// the first run in process 40 uses run-40-0.out and run-40-1.err.
std::filesystem::path capture_path(const char *what)
{
    static std::atomic<int> serial{0};
    return temp_dir() / ("run-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + "." + what);
}

// A negative status counts as a timeout. Exit code 3 gives exited, exit_status 3 and signal 0;
// death by signal 9 gives exit_status -1 and signal 9.
void wait_for(pid_t child, std::chrono::milliseconds limit, ProgramRun &run)
{
    const int status = wait_with_limit(child, limit);
    run.timed_out = status < 0;
    run.exited = status >= 0 && WIFEXITED(status);
    run.exit_status = run.exited ? WEXITSTATUS(status) : -1;
    run.signal = status >= 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

} // namespace

ProgramRun run_program(const std::vector<std::string> &argv, const Environment &environment,
                       std::chrono::milliseconds limit)
{
    ProgramRun run;
    const std::filesystem::path out_path = capture_path("out"), err_path = capture_path("err");
    FileActions actions(new posix_spawn_file_actions_t);
    posix_spawn_file_actions_init(actions.get());
    // These opens happen in the child, so the test's own streams stay as they are. Reading
    // standard input gives end of file at once.
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions.get(), 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(actions.get(), 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

    std::vector<std::string> arguments = argv, variables = merged_environment(environment);
    std::vector<char *> argument_pointers = pointers(arguments), variable_pointers = pointers(variables);
    pid_t child = 0;
    // argv must hold at least the program's path, since arguments[0] is read without a check;
    // posix_spawn does not search PATH for it.
    if (posix_spawn(&child, arguments[0].c_str(), actions.get(), nullptr, argument_pointers.data(),
                    variable_pointers.data()) != 0)
        return run;
    run.started = true;
    wait_for(child, limit, run);
    run.output = read_file(out_path);
    run.errors = read_file(err_path);
    std::filesystem::remove(out_path);
    std::filesystem::remove(err_path);
    return run;
}

} // namespace fixtures
