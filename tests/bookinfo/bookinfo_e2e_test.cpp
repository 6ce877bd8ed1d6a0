// The bookinfo program run whole in the host device library, headless,
// with the call trace: what it shows on each fatal condition, that it
// reaches the event loop with the page's handler otherwise, that it exits
// with status 0 either way and prints nothing of its own.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;

// Starts the bookinfo program as a separate process with its call trace going to a file, then
// judges the run by its exit, its standard error and its trace lines. run_bookinfo collects these
// into one value, expect_clean_exit checks what holds for fatal and loaded books alike, and
// line_starting turns a trace line into an index, so that the tests can compare the order of calls
// as well as their presence.
struct Traced {
    fixtures::ProgramRun run;
    std::vector<std::string> trace;
};

Traced run_bookinfo(const std::vector<std::string> &arguments)
{
    // The counter gives each run its own trace file (e2e-trace-0.txt, then e2e-trace-1.txt), so a
    // run that writes nothing cannot be credited with the lines of the run before it.
    static int serial = 0;
    const std::filesystem::path trace_path = fixtures::temp_dir() / ("e2e-trace-" + std::to_string(serial++) + ".txt");
    std::vector<std::string> argv = {BOOKINFO_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const fixtures::Environment environment = {
        {"INKVIEW_TRACE", trace_path.string()},
        {"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
        {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" BOOKINFO_LSAN_SUPPRESSIONS},
    };
    Traced traced{fixtures::run_program(argv, environment, 60s), {}};
    // With no file the trace stays empty, and expect_clean_exit reports that as a failure.
    if (std::filesystem::exists(trace_path)) {
        std::istringstream lines(fixtures::read_file(trace_path));
        for (std::string line; std::getline(lines, line);) traced.trace.push_back(line);
    }
    return traced;
}

// Index of the first trace line that starts with prefix, or -1.
int line_starting(const Traced &traced, const std::string &prefix)
{
    for (std::size_t i = 0; i < traced.trace.size(); ++i)
        if (traced.trace[i].starts_with(prefix)) return static_cast<int>(i);
    return -1;
}

// The host device echoes a message box on standard error; nothing else
// may appear there.
void expect_clean_exit(const Traced &traced, const std::string &expected_errors = "")
{
    // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
    ASSERT_TRUE(traced.run.started) << "cannot start " << BOOKINFO_PROGRAM;
    EXPECT_FALSE(traced.run.timed_out);
    EXPECT_TRUE(traced.run.exited) << "ended by signal " << traced.run.signal;
    EXPECT_EQ(traced.run.exit_status, 0);
    EXPECT_EQ(traced.run.errors, expected_errors);
    // Must stop here on an empty trace, since front() on an empty vector is undefined.
    ASSERT_FALSE(traced.trace.empty());
    EXPECT_EQ(traced.trace.front(), "OpenScreen()");
}

// The arguments come from a function, not a stored list, so that a row's book is written to the
// temporary folder when the row runs and not while the table is initialised.
struct FatalCase {
    const char *name;
    std::vector<std::string> (*arguments)();
    const char *message;
};

std::vector<std::string> book(const std::filesystem::path &path) { return {path.string()}; }

// The two books of the second row are never created: the expected message concerns the number of
// arguments, not a file that fails to open.
const FatalCase fatal_cases[] = {
    {"no argument", [] { return std::vector<std::string>{}; }, "No epub file input."},
    {"two arguments", [] { return std::vector<std::string>{"a.epub", "b.epub"}; }, "No epub file input."},
    {"missing file", [] { return book(fixtures::temp_dir() / "missing.epub"); }, "Unable to open epub file."},
    {"no package document",
     [] { return book(fixtures::write_zip("e2e-no-opf.epub", {{"mimetype", "application/epub+zip", true}})); },
     "opf file not found in epub."},
    {"package document that is not well-formed",
     [] { return book(fixtures::write_epub("e2e-broken.epub", "<package><metadata><title>x</metadata>")); },
     "Failed to parse file in epub."},
};

TEST(BookinfoProgram, FatalConditionsShowOneMessageAndEnd)
{
    for (const FatalCase &row : fatal_cases) {
        SCOPED_TRACE(row.name);
        const Traced traced = run_bookinfo(row.arguments());
        expect_clean_exit(traced, std::string("Fatal error: ") + row.message + "\n");
        const std::string message = std::string("Message(4, \"Fatal error\", \"") + row.message + "\", 7000)";
        EXPECT_NE(line_starting(traced, message), -1) << "no " << message;
        // Both searches return the first match, so equal indexes mean that no other message box
        // came before the expected one.
        EXPECT_EQ(line_starting(traced, "Message("), line_starting(traced, message)) << "one message only";
        EXPECT_EQ(line_starting(traced, "InkViewMain("), -1);
        EXPECT_EQ(line_starting(traced, "-> "), -1) << "no event after a fatal message";
    }
}

TEST(BookinfoProgram, LoadedBookReachesTheEventLoop)
{
    const std::string sample = std::string(BOOKINFO_SOURCE_DIR) + "/samples/sample.epub";
    ASSERT_TRUE(std::filesystem::exists(sample));
    const Traced traced = run_bookinfo({sample});
    expect_clean_exit(traced);
    // The prefix stops after the bracket, which asks for a cover but leaves its dimensions open.
    const int cover = line_starting(traced, "GetBookCover(\"" + sample + "\", 120, 160) = ibitmap(");
    const int type = line_starting(traced, "FileType(\"" + sample + "\")");
    // The handler is matched by name, so the program has to export page_event_handler; otherwise
    // the trace would show a numbered handler here and in the event below.
    const int loop = line_starting(traced, "InkViewMain(page_event_handler)");
    const int init = line_starting(traced, "-> page_event_handler(21, 0, 0)");
    // A missing line has index -1, which would pass as earlier than anything. Ruling that out for
    // the cover is enough, because each later index must then be greater still.
    EXPECT_NE(cover, -1);
    EXPECT_LT(cover, type);
    EXPECT_LT(type, loop);
    EXPECT_LT(loop, init);
    EXPECT_EQ(line_starting(traced, "Message("), -1);
}

TEST(BookinfoProgram, BookWithoutCoverStillLoads)
{
    const std::filesystem::path path = fixtures::write_epub(
        "e2e-plain.epub", fixtures::package_document("<dc:title>Plain</dc:title>"
                                                     "<dc:description>&lt;p&gt;Short.&lt;/p&gt;</dc:description>",
                                                     ""));
    const Traced traced = run_bookinfo(book(path));
    expect_clean_exit(traced);
    // A null bitmap is traced as null, so this shows that the cover was asked for and not found,
    // and the next check that the page handler still got its event.
    EXPECT_NE(line_starting(traced, "GetBookCover(\"" + path.string() + "\", 120, 160) = null"), -1);
    EXPECT_NE(line_starting(traced, "-> page_event_handler(21, 0, 0)"), -1);
}

} // namespace
