// Child-process runs for the host device library's tests.
#include "inkview_run.h"
#include "child_wait.h"
#include "png_reader.h"
#include "temp_folder.h"

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <sstream>

extern char **environ;

namespace inkview_test {

namespace {

// A file that is missing or cannot be opened reads as an empty string, so a child that wrote no
// trace yields no lines.
std::string read_file(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A newline at the end of the text adds no empty line, and empty text gives no lines; blank lines
// in between are kept.
std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// A new folder under the system's temporary folder, removed with the last
// copy of the result that names it.
std::shared_ptr<const std::filesystem::path> fresh_folder()
{
    const auto folder = std::make_shared<const fixtures::TempFolder>("inkview-run");
    // The result points at the path but shares ownership of the whole TempFolder, so holding this
    // pointer is what keeps the folder on disk.
    return {folder, &folder->path()};
}

std::vector<std::string> child_environment(const RunRequest &request, const std::filesystem::path &folder)
{
    // The request's variables replace the test's own and the defaults:
    // getenv finds the first of two entries with one name.
    const auto set_by_request = [&](const std::string &entry) {
        // The character after the name must be '=', so a request for HOME replaces HOME=/a but
        // leaves HOMEDIR=/a alone.
        for (const auto &[name, value] : request.environment)
            if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
                return true;
        return false;
    };
    std::vector<std::string> variables;
    for (char **entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "INKVIEW_", 8) != 0) variables.emplace_back(*entry);
    variables.push_back("INKVIEW_TRACE=" + (folder / "trace.txt").string());
    variables.push_back("INKVIEW_SNAPSHOT=" + (folder / "snapshot.png").string());
    variables.push_back("INKVIEW_CONFIG=" + (folder / "config").string());
    if (request.with_script || !request.script.empty())
        variables.push_back("INKVIEW_EVENTS=" + (folder / "events.txt").string());
    // Runs after the defaults are added and before the request's own entries, so it can remove the
    // former and spares the latter.
    std::erase_if(variables, set_by_request);
    for (const auto &[name, value] : request.environment) variables.push_back(name + "=" + value);
    return variables;
}

// Runs in the forked child and leaves only by execve or _exit, which runs no exit handlers and
// flushes no stdio buffers copied from the parent. Status 127 marks a failed setup or exec, though
// a program may also return it itself.
[[noreturn]] void exec_child(const RunRequest &request, const std::filesystem::path &folder,
                             const std::vector<std::string> &variables)
{
    const int out = open((folder / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((folder / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int in = request.input.empty() ? open("/dev/null", O_RDONLY) : open((folder / "stdin.txt").c_str(), O_RDONLY);
    if (out < 0 || err < 0 || in < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // chdir has already happened, so a relative program path is looked up from folder; execve does
    // not search PATH. Both arrays borrow the strings' memory and need the closing null pointer.
    std::vector<char *> argv{const_cast<char *>(request.program.c_str())};
    for (const std::string &argument : request.arguments) argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char *> envp;
    for (const std::string &variable : variables) envp.push_back(const_cast<char *>(variable.c_str()));
    envp.push_back(nullptr);
    execve(request.program.c_str(), argv.data(), envp.data());
    _exit(127);
}

// A normal exit gives its code, 0 to 255. Death by a signal or a negative result from
// wait_with_limit gives -1.
int wait_for(pid_t child)
{
    const int status = fixtures::wait_with_limit(child, std::chrono::seconds(30));
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// image is left untouched on failure, so a run without a readable snapshot keeps the 0 x 0
// default.
bool read_gray_png(const std::filesystem::path &path, GrayImage &image)
{
    auto png = fixtures::read_png(path, fixtures::PngLayout::gray);
    if (!png) return false;
    image.width = static_cast<int>(png->width);
    image.height = static_cast<int>(png->height);
    image.pixels = std::move(png->samples);
    return true;
}

bool write_gray_png(const std::filesystem::path &path, const GrayImage &image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_GRAY;
    // A row stride of 0 means rows packed without padding, so pixels must hold width * height
    // bytes. This libpng call reports failure by its return value, not by longjmp.
    return png_image_write_to_file(&png, path.c_str(), 0, image.pixels.data(), 0, nullptr) != 0;
}

RunResult run_program(const RunRequest &request)
{
    RunResult result;
    result.folder_owner = fresh_folder();
    result.folder = *result.folder_owner;
    // Each temporary stream closes at the end of its statement, so the files are complete before
    // the child starts.
    if (request.with_script || !request.script.empty()) std::ofstream(result.folder / "events.txt") << request.script;
    if (!request.input.empty()) std::ofstream(result.folder / "stdin.txt") << request.input;
    const std::vector<std::string> variables = child_environment(request, result.folder);
    const pid_t child = fork();
    // exec_child does not return, so only the parent goes on from here. A failed fork skips the
    // wait, and the reads below then find no files and give empty results.
    if (child == 0) exec_child(request, result.folder, variables);
    result.status = child < 0 ? -1 : wait_for(child);
    result.output = read_file(result.folder / "stdout.txt");
    result.errors = read_file(result.folder / "stderr.txt");
    result.trace = split_lines(read_file(result.folder / "trace.txt"));
    result.snapshot_written = read_gray_png(result.folder / "snapshot.png", result.snapshot);
    return result;
}

std::vector<std::string> lines_starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> found;
    // rfind from position 0 can match only at the start of the line; an empty prefix selects every
    // line.
    for (const std::string &line : lines)
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

} // namespace inkview_test
