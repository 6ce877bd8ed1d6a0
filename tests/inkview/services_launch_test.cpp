// Opening books: the argument vector, the child process, and what is said
// when no application is configured.
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "device/device.h"
#include "epub_builder.h"
#include "config_fixture.h"
#include "services/services.h"
#include "services/config.h"
#include "services/launch.h"
#include "support/quoting.h"

namespace {

namespace services = inkview::services;

struct ArgumentsRow {
    const char *name;
    const char *command;
    std::string path;
    // An empty vector means that the command holds no word and there is nothing to run.
    std::vector<std::string> expected;
};

// The command is split at blanks first and %f is replaced afterwards, which is why "/b/my book
// .epub" stays one argument. The inserted path is not searched again, so "/b/%f.epub" arrives
// unchanged. Without a placeholder the path is added as the last argument, but a blank command
// stays empty and does not become the path alone.
const ArgumentsRow arguments_rows[] = {
    {"placeholder word", "viewer %f", "/b/a.epub", {"viewer", "/b/a.epub"}},
    {"no placeholder appends", "viewer --full", "/b/a.epub", {"viewer", "--full", "/b/a.epub"}},
    {"placeholder inside a word", "viewer --file=%f", "/b/a.epub", {"viewer", "--file=/b/a.epub"}},
    {"two placeholders", "diff %f %f", "/b/a", {"diff", "/b/a", "/b/a"}},
    {"runs of blanks", "  viewer \t -a   %f  ", "/b/a", {"viewer", "-a", "/b/a"}},
    {"path with blanks stays one word", "viewer %f", "/b/my book .epub", {"viewer", "/b/my book .epub"}},
    {"placeholder in the path is not expanded", "viewer %f", "/b/%f.epub", {"viewer", "/b/%f.epub"}},
    {"quotes are plain characters", "viewer '%f'", "/b/a", {"viewer", "'/b/a'"}},
    {"blank command", "  \t ", "/b/a", {}},
    {"empty command", "", "/b/a", {}},
};

TEST(LaunchArguments, SplitsTheCommandNotThePath)
{
    for (const ArgumentsRow &row : arguments_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(services::launch_arguments(row.command, row.path), row.expected);
    }
}

TEST(Quoted, PrintsAnyTextOnOneLine)
{
    EXPECT_EQ(inkview::quoted("/b/a.epub"), "\"/b/a.epub\"");
    EXPECT_EQ(inkview::quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // Line break, carriage return and tab have short escapes; other control bytes, 0x7F included,
    // become \x and two hex digits.
    EXPECT_EQ(inkview::quoted("l\nr\rt\t\x01\x7F"), "\"l\\nr\\rt\\t\\x01\\x7F\"");
    // Bytes of UTF-8 text above 0x7F pass through unescaped, so accented names stay readable.
    EXPECT_EQ(inkview::quoted("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

using config_fixture::use_config;

// A program that writes its arguments, NUL-separated, into the FIFO
// "arguments" beside it: the test reads them as they come, and knows
// they are whole when the program closes its end.
std::filesystem::path argument_recorder(const std::filesystem::path &folder)
{
    auto script = folder / "record-arguments";
    const auto out = folder / "arguments";
    // mkfifo fails if the name exists, so one from an earlier run is removed first.
    std::filesystem::remove(out);
    if (::mkfifo(out.c_str(), 0600) != 0) throw std::runtime_error("no FIFO at " + out.string());
    // The shell's printf repeats its format for each argument, so each one ends in a NUL. That
    // byte cannot occur inside an argument, while a line break can.
    fixtures::write_file(script, "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + out.string() + "'\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

// The recorder's arguments, from one run of it. The reading end is open
// before the program starts, so that its open for writing never waits.
class RecordedArguments {
public:
    // O_NONBLOCK lets the open return although there is no writer yet. Create the object after
    // argument_recorder has made the FIFO and before the book is opened.
    explicit RecordedArguments(const std::filesystem::path &folder)
        : fd_(::open((folder / "arguments").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
    }
    ~RecordedArguments() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RecordedArguments(const RecordedArguments &) = delete;
    RecordedArguments &operator=(const RecordedArguments &) = delete;

    // Waits for the program to write and close its end; a program that
    // never comes fails the test after a minute rather than hanging it.
    std::vector<std::string> get() const
    {
        std::string text;
        for (;;) {
            pollfd wait{fd_, POLLIN, 0};
            int ready;
            // A signal can interrupt poll, which is no failure, so the wait starts again.
            while ((ready = ::poll(&wait, 1, 60'000)) < 0 && errno == EINTR) {
            }
            // Zero means that the minute ran out and a negative value that poll failed; both end
            // the loop with whatever has been read.
            if (ready <= 0) {
                ADD_FAILURE() << "the recorder did not write";
                break;
            }
            char block[4096];
            const ssize_t got = ::read(fd_, block, sizeof block);
            // Waiting in poll before the read matters: on a FIFO without a writer, read returns 0
            // at once, which would look like the end. EAGAIN means that a writer is there but has
            // sent nothing new, so the loop waits again.
            if (got > 0)
                text.append(block, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EAGAIN)
                break; // closed: all is there
        }
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(text.substr(start, end - start));
        return arguments;
    }

private:
    int fd_;
};

TEST(OpenBook, PassesThePathAsOneArgumentWithoutAShell)
{
    const auto folder = fixtures::temp_dir() / "launch";
    std::filesystem::create_directories(folder);
    const auto recorder = argument_recorder(folder);
    use_config("launch", "filetype.epub = Recorder\napp.Recorder = " + recorder.string() + " --open %f\n");
    // Two of the paths contain commands that would create this file if a shell read them, so its
    // absence at the end shows that none did.
    const std::string marker = (folder / "shell-ran").string();
    const std::vector<std::string> paths = {
        "/books/with space.epub",
        "/books/\"double\" and 'single' quotes.epub",
        "/books/$(touch " + marker + ").epub",
        "/books/`touch " + marker + "`; touch " + marker + " #.epub",
        "/books/line\nbreak.epub",
        "-starts-with-a-dash.epub",
        "/books/*.epub",
    };
    for (const std::string &path : paths) {
        SCOPED_TRACE(path);
        // Each path gets its own reader, opened before the program starts, so the arguments of one
        // run cannot mix with those of the next.
        const RecordedArguments recorded(folder);
        services::open_book(inkview::device().services(), path.c_str(), nullptr, 9);
        // The path must arrive as exactly one argument, byte for byte, with the star unexpanded
        // and the leading dash unchanged.
        EXPECT_EQ(recorded.get(), (std::vector<std::string>{"--open", path}));
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OpenBook, RecordedHandlerWinsOverTheFirstRegistered)
{
    const auto folder = fixtures::temp_dir() / "launch-handler";
    std::filesystem::create_directories(folder);
    const auto recorder = argument_recorder(folder);
    // Reader comes first in the list but has no command. If the recorded choice were ignored, the
    // recorder would not run and get would fail after its wait.
    use_config("launch-handler", "filetype.epub = Reader,Recorder\napp.Recorder = " + recorder.string() + "\n");
    services::set_file_handler(inkview::device().services(), "/books/a.epub", "Recorder");
    const RecordedArguments recorded(folder);
    services::open_book(inkview::device().services(), "/books/a.epub", nullptr, 9);
    EXPECT_EQ(recorded.get(), (std::vector<std::string>{"/books/a.epub"}));
}

struct SayRow {
    const char *name;
    std::string config;
    const char *handler; // recorded before opening, may be null
    std::string path;
    std::string expected;
};

// A handler without a command, or with a blank one, is named and not started. A recorded choice
// comes before the list, and otherwise the first registered name is used, trimmed. The last row
// has a line break and quotes in its path, which must come out escaped on a single line.
const SayRow say_rows[] = {
    {"recorded handler without a command", "filetype.epub = Reader,Other Reader\n", "Other Reader", "/path/book.epub",
     "OpenBook: \"Other Reader\" would open \"/path/book.epub\"\n"},
    {"first registered without a command", "filetype.epub = Reader , Other Reader\n", nullptr, "/path/book.epub",
     "OpenBook: \"Reader\" would open \"/path/book.epub\"\n"},
    {"blank command", "filetype.epub = Reader\napp.Reader =   \n", nullptr, "/path/book.epub",
     "OpenBook: \"Reader\" would open \"/path/book.epub\"\n"},
    {"nothing registered", "", nullptr, "/path/book.epub", "OpenBook: no application would open \"/path/book.epub\"\n"},
    {"path printed on one line", "filetype.epub = Reader\n", nullptr, "/p/a\nb \"c\".epub",
     "OpenBook: \"Reader\" would open \"/p/a\\nb \\\"c\\\".epub\"\n"},
};

TEST(OpenBook, SaysWhichApplicationWouldOpenTheBook)
{
    int folder = 0;
    for (const SayRow &row : say_rows) {
        SCOPED_TRACE(row.name);
        // Each row has a configuration of its own, so a handler recorded for "/path/book.epub" in
        // one row does not carry over to the next.
        use_config("say-" + std::to_string(folder++), row.config);
        if (row.handler) services::set_file_handler(inkview::device().services(), row.path.c_str(), row.handler);
        // The capture starts after the handler is recorded, so it holds the output of open_book
        // alone.
        testing::internal::CaptureStdout();
        services::open_book(inkview::device().services(), row.path.c_str(), nullptr, 9);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), row.expected);
    }
}

TEST(OpenBook, ReportsAProgramThatCannotStart)
{
    use_config("launch-missing", "filetype.epub = Reader\napp.Reader = /no/such/viewer %f\n");
    testing::internal::CaptureStderr();
    services::open_book(inkview::device().services(), "/books/a.epub", nullptr, 9);
    // The capture ends as soon as open_book returns, so the failure to start has to be known and
    // printed by then. The message quotes the program and not the book.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "OpenBook: cannot start \"/no/such/viewer\": No such file or directory\n");
}

} // namespace
