// Opening a book with its handler. The handler is the application recorded
// for the book, else the first one registered for its file type; its
// command comes from "app.<Name>" in the configuration. The program starts
// in a grandchild (fork, fork, exec), so it is never waited for and leaves
// no zombie; its start report (helpers/child_process.h) tells whether
// exec succeeded. No shell ever sees the path.
#include "services/launch.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/wait.h>
#include <unistd.h>

#include "helpers/child_process.h"
#include "services/services.h"
#include "support/quoting.h"
#include "support/strings.h"

namespace inkview::services {
namespace {

std::string replace_all(std::string word, std::string_view from, const std::string &to)
{
    for (std::size_t at = word.find(from); at != std::string::npos; at = word.find(from, at + to.size()))
        word.replace(at, from.size(), to);
    return word;
}

// The first application registered for the book's type, trimmed.
std::string default_handler(ServiceState &kept, const char *path)
{
    const auto type = file_type(kept, path);
    if (!type || !(*type)->programs) return {};
    const std::string_view programs((*type)->programs);
    return std::string(trim_blanks(programs.substr(0, programs.find(','))));
}

// Starts argv in a grandchild. Returns 0, or the errno of what failed.
int spawn_detached(const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr); // the children must not write our buffered output again
    const helpers::StartedChild child = helpers::start_child([&](int) {
        const pid_t grandchild = ::fork();
        if (grandchild < 0) return errno;
        if (grandchild > 0) _exit(0);
        ::execvp(argv[0], argv.data());
        return errno;
    });
    if (child.pid < 0) return child.error;
    // The child ends at once; a caller that ignores SIGCHLD has it reaped
    // by the kernel (ECHILD here), and the report says the same either way.
    while (::waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return helpers::read_start_report(child.report.get().get());
}

} // namespace

std::vector<std::string> launch_arguments(std::string_view command, const std::string &path)
{
    std::vector<std::string> words;
    bool has_path = false;
    std::size_t at = 0;
    while ((at = command.find_first_not_of(" \t", at)) != std::string_view::npos) {
        const std::size_t end = std::min(command.find_first_of(" \t", at), command.size());
        const std::string_view word = command.substr(at, end - at);
        has_path = has_path || word.find("%f") != std::string_view::npos;
        words.push_back(replace_all(std::string(word), "%f", path));
        at = end;
    }
    if (!words.empty() && !has_path) words.push_back(path);
    return words;
}

void open_book(ServiceState &kept, const char *path, const char *, int)
{
    if (!path) return;
    std::string handler = file_handler(kept, path);
    if (handler.empty()) handler = default_handler(kept, path);
    if (handler.empty()) {
        std::printf("OpenBook: no application would open %s\n", quoted(path).c_str());
        std::fflush(stdout);
        return;
    }
    const auto command = read_string(global_config(kept), ("app." + handler).c_str(), nullptr);
    const std::vector<std::string> arguments = launch_arguments(command ? *command : "", path);
    if (arguments.empty()) {
        std::printf("OpenBook: %s would open %s\n", quoted(handler).c_str(), quoted(path).c_str());
        std::fflush(stdout);
        return;
    }
    if (const int error = spawn_detached(arguments); error != 0)
        std::fprintf(stderr, "OpenBook: cannot start %s: %s\n", quoted(arguments.front()).c_str(),
                     std::strerror(error));
}

} // namespace inkview::services
