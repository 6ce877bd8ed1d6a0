// The page test harness: one child process per run, the device configured
// through its environment variables, results read back from files in a
// folder of the run's own.
#include "page_harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

#include "bookinfo.h"
#include "fixed_text.h"
#include "temp_folder.h"

namespace page_test {

namespace {

void write_text(const std::filesystem::path &path, const std::string &text)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything else can open it.
    std::ofstream(path, std::ios::binary) << text;
}

// A file that does not exist reads as an empty string, so a run that wrote nothing needs no
// special case.
std::string read_text(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// In the child: the device's environment and the standard streams.
void configure_child(const Session &session, const fixtures::TempFolder &folder)
{
    write_text(folder.path() / "config", session.config);
    std::string script;
    for (const std::string &line : session.events) script += line + "\n";
    write_text(folder.path() / "events", script);
    setenv("INKVIEW_CONFIG", (folder.path() / "config").c_str(), 1);
    setenv("INKVIEW_EVENTS", (folder.path() / "events").c_str(), 1);
    setenv("INKVIEW_TRACE", (folder.path() / "trace").c_str(), 1);
    // The child inherits the test process's environment, so variables this session does not use
    // are removed rather than left at an inherited value.
    unsetenv("INKVIEW_WINDOW");
    if (session.screen.empty())
        unsetenv("INKVIEW_SCREEN");
    else
        setenv("INKVIEW_SCREEN", session.screen.c_str(), 1);
    if (session.snapshot)
        setenv("INKVIEW_SNAPSHOT", (folder.path() / "display.png").c_str(), 1);
    else
        unsetenv("INKVIEW_SNAPSHOT");
    // Redirected in the child only, so the test runner keeps its own streams. A failure ends the
    // child with a status of its own, 120 or 121, which the parent sees in exit_status.
    if (!std::freopen((folder.path() / "out").c_str(), "w", stdout)) _exit(120);
    if (!std::freopen((folder.path() / "err").c_str(), "w", stderr)) _exit(121);
}

Outcome collect(pid_t child, const Session &session, const fixtures::TempFolder &folder)
{
    Outcome outcome;
    int status = 0;
    // The wait comes before any reading: the result files are complete only once the child has
    // ended. A child killed by a signal leaves exit_status at -1.
    if (waitpid(child, &status, 0) != child) throw std::runtime_error("page harness: waitpid failed");
    if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
    outcome.trace = trace::Trace::read(folder.path() / "trace");
    outcome.out = read_text(folder.path() / "out");
    outcome.err = read_text(folder.path() / "err");
    const std::filesystem::path display = folder.path() / "display.png";
    // A snapshot that was asked for but not written leaves the image empty; only a file that
    // exists and cannot be read is an error.
    if (session.snapshot && std::filesystem::exists(display) && !inkview_test::read_gray_png(display, outcome.snapshot))
        throw std::runtime_error("page harness: bad PNG " + display.string());
    return outcome;
}

Outcome run_child(const Session &session, const std::function<void()> &body)
{
    const fixtures::TempFolder folder("bookinfo-page");
    // Output still buffered here would be copied into the child by fork and written a second time
    // when the child reopens its streams.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("page harness: fork failed");
    if (child == 0) {
        configure_child(session, folder);
        body();
        _exit(122); // the event loop does not come back
    }
    return collect(child, session, folder);
}

} // namespace

void set_text(char *field, std::size_t capacity, const std::string &value)
{
    text::assign(std::span<char>(field, capacity), value);
}

// Replaces the whole list, so the count restarts at zero. The names must fit in HandlerList.names,
// as the loop does not check.
void set_handlers(const std::vector<std::string> &names)
{
    HandlerList = {};
    for (const std::string &name : names) set_text(HandlerList.names[HandlerList.count++], name);
}

void set_cover(int width, int height)
{
    // One block holds the header and then one byte per pixel with no row padding: a 100 x 50 cover
    // takes 5000 bytes after the header. Both sizes are stored in 16 bits, so they must not exceed
    // 65535.
    const std::size_t bytes = sizeof(ibitmap) + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    auto *cover = static_cast<ibitmap *>(std::malloc(bytes));
    *cover = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 8,
              static_cast<std::uint16_t>(width)};
    std::memset(ibitmap_pixels(cover), 128, static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    BookCover = cover;
}

// Empties the fields of the detail block only; title, authors and description stay as they were.
void clear_details()
{
    for (char *field : {BookMetadata.series, BookMetadata.series_index, BookMetadata.translators,
                        BookMetadata.illustrators, BookMetadata.publisher, BookMetadata.date, BookMetadata.rights,
                        BookMetadata.source, BookMetadata.subjects, BookMetadata.isbn, BookMetadata.language})
        field[0] = '\0';
}

// The layout tests repeat these values literally in their expected text and calls, so a change
// here has to be made there too.
void fill_known_book()
{
    set_text(BookPath, "/books/known book.epub");
    set_text(BookMetadata.title, "The Known Book");
    set_text(BookMetadata.authors, "Ann Author, Bob Writer");
    set_text(BookMetadata.series, "Test Series");
    set_text(BookMetadata.series_index, "3");
    set_text(BookMetadata.publisher, "Test House");
    set_text(BookMetadata.date, "1999");
    set_text(BookMetadata.language, "en");
    // Loading has flattened the description and left its raw text behind.
    set_text(BookMetadata.description, "<p>raw description</p>");
    set_text(DescriptionText, "First paragraph of the description.\nSecond paragraph.\n");
    set_handlers({"Reader", "Other Reader"});
    BookCover = &placeholder_cover;
}

Outcome run(const Session &session)
{
    // The body runs in the child, so the records it fills there leave the test process's own
    // copies unchanged. Setup comes after the known book, to override it, and before the page
    // opens.
    return run_child(session, [&session] {
        fill_known_book();
        if (session.setup) session.setup();
        OpenScreen();
        InkViewMain(page_event_handler);
    });
}

// The environment and the redirected streams set up in the child carry over through execv. The new
// program image starts with its own records, so session.setup is not called here.
Outcome run_program(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                    const Session &session)
{
    return run_child(session, [&] {
        std::vector<char *> argv{const_cast<char *>(program.c_str())};
        for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails, for example on a wrong path; the parent then sees status
        // 123.
        _exit(123);
    });
}

std::size_t event_line(const trace::Trace &trace, const std::string &handler, int type, int nth)
{
    for (std::size_t i = 0; i < trace.size(); ++i) {
        const trace::Line &line = trace[i];
        // The count goes down only on lines that match in full, since nth is tested last. With nth
        // = 1 the first match lowers it to 0 and the second is returned.
        if (line.event && line.name == handler && line.integer(0) == type && nth-- == 0) return i;
    }
    return trace::Trace::npos;
}

} // namespace page_test
