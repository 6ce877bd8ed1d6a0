// The bookinfo program run whole in the host device library, headless,
// with the call trace: what it shows on each fatal condition, that it
// reaches the event loop with the page's handler otherwise, that it exits
// with status 0 either way and prints nothing of its own.
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "epub_builder.h"
#include "image_encoders.h"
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

Traced run_bookinfo(const std::vector<std::string> &arguments, const fixtures::Environment &more = {})
{
    static int serial = 0;
    const std::filesystem::path trace_path = fixtures::temp_dir() / ("e2e-trace-" + std::to_string(serial++) + ".txt");
    std::vector<std::string> argv = {BOOKINFO_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    fixtures::Environment environment = {
        {"INKVIEW_TRACE", trace_path.string()},
        {"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
    };
    environment.insert(environment.end(), more.begin(), more.end());
    Traced traced{fixtures::run_program(argv, environment, 60s), {}};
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

const FatalCase fatal_cases[] = {
    {"no argument", [] { return std::vector<std::string>{}; }, "No epub file input."},
    {"two arguments",
     [] {
         return std::vector<std::string>{"a.epub", "b.epub"};
     },
     "No epub file input."},
    {"missing file", [] { return book(fixtures::temp_dir() / "missing.epub"); }, "Unable to open epub file."},
    {"no package document",
     [] {
         return book(fixtures::write_zip("e2e-no-opf.epub", {{"mimetype", "application/epub+zip", true}}));
     },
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
    const int cover = line_starting(traced, "GetBookCover(\"" + path.string() + "\", 120, 160) = null");
    ASSERT_NE(cover, -1);
    // The reason follows as a comment line.
    ASSERT_LT(cover + 1, static_cast<int>(traced.trace.size()));
    EXPECT_EQ(traced.trace[static_cast<std::size_t>(cover) + 1], "# \"OEBPS/content.opf\" names no cover");
    EXPECT_NE(line_starting(traced, "-> page_event_handler(21, 0, 0)"), -1);
}

// The archive `second` placed after the archive `first`, its offsets moved
// past it: two sound central directories, the first one's end record
// followed by the second archive's entries.
std::string one_after_the_other(const std::string &first, std::string second)
{
    auto get = [&](std::size_t at, int bytes) {
        std::uint32_t value = 0;
        for (auto i = static_cast<std::size_t>(bytes); i-- > 0;)
            value = value << 8 | static_cast<std::uint8_t>(second.at(at + i));
        return value;
    };
    auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) second.at(at + i) = static_cast<char>(value >> (8 * i) & 0xFF);
    };
    const std::size_t end = second.rfind("PK\x05\x06");
    const auto shift = static_cast<std::uint32_t>(first.size());
    std::size_t record = get(end + 16, 4);
    for (std::uint32_t entry = 0; entry < get(end + 10, 2); ++entry) {
        put32(record + 42, get(record + 42, 4) + shift); // the local header's offset
        record += 46 + get(record + 28, 2) + get(record + 30, 2) + get(record + 32, 2);
    }
    put32(end + 16, get(end + 16, 4) + shift); // the central directory's offset
    return first + second;
}

std::string book_with_cover(const std::string &name, const std::string &title, int width, int height,
                            std::size_t padding)
{
    fixtures::PngPicture png;
    png.width = width;
    png.height = height;
    for (int i = 0; i < width * height; ++i) png.rows.push_back(i % 3 ? 20 : 230);
    const std::string opf =
        fixtures::package_document("<dc:title>" + title + "</dc:title>",
                                   R"(<item id="c" href="c.png" media-type="image/png" properties="cover-image"/>)");
    return fixtures::read_file(fixtures::write_epub(
        name, opf, "OEBPS/content.opf",
        {{"OEBPS/c.png", fixtures::encode_png(png)}, {"OEBPS/padding", std::string(padding, 'p'), true}}));
}

TEST(BookinfoProgram, TwoDirectoriesGiveOneBooksTitleAndCover)
{
    // libzip reads both directories and, with its consistency checks, the
    // last one: book B's. Read without them, the one whose entries span
    // more bytes would win, here book A's.
    const std::string a = book_with_cover("e2e-book-a.epub", "Book A", 8, 16, 4000);
    const std::string b = book_with_cover("e2e-book-b.epub", "Book B", 16, 8, 0);
    const std::filesystem::path path = fixtures::temp_dir() / "e2e-two-directories.epub";
    fixtures::write_file(path, one_after_the_other(a, b));
    const Traced traced = run_bookinfo(book(path));
    expect_clean_exit(traced);
    // B's cover, 16 x 8, fits the box as 120 x 60; A's would be 80 x 160.
    EXPECT_NE(line_starting(traced, "GetBookCover(\"" + path.string() + "\", 120, 160) = ibitmap(120x60x8)"), -1);
    int title_b = 0, title_a = 0;
    for (const std::string &line : traced.trace) {
        title_b += line.find("\"Book B\"") != std::string::npos;
        title_a += line.find("\"Book A\"") != std::string::npos;
    }
    EXPECT_GT(title_b, 0);
    EXPECT_EQ(title_a, 0);
}

// bookinfo installed in a tree that others can write, where someone else
// has planted the SVG renderer and the window plugin: neither is run or
// loaded, each refusal is one line naming the folder. The same tree made
// writable by its owner alone runs the planted renderer, so the test sees
// a refusal, not a helper that never ran. The tree lies in the build
// tree, whose folders only their owner can write.
TEST(BookinfoProgram, HelpersPlantedWhereOthersCanWriteAreRefused)
{
    namespace fs = std::filesystem;
    const fs::path base = fs::path(BOOKINFO_TRUSTED_SCRATCH) / ("planted-" + std::to_string(getpid()));
    const fs::path tree = base / "shared";
    const fs::path library = tree / BOOKINFO_INSTALL_LIBDIR / "inkview";
    const fs::path marker = base / "renderer-ran";
    fs::remove_all(base);
    fs::create_directories(tree / "bin");
    fs::create_directories(library);
    fs::copy_file(BOOKINFO_PROGRAM, tree / "bin/bookinfo");
    fixtures::write_file(library / "inkview-svg-render", "#!/bin/sh\n: > '" + marker.string() + "'\n");
    fixtures::write_file(library / "inkview_window.so", "planted");
    for (const fs::path &folder : {base, tree / "bin", tree / BOOKINFO_INSTALL_LIBDIR, library})
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod((library / "inkview-svg-render").c_str(), 0755), 0);
    ASSERT_EQ(chmod((tree / "bin/bookinfo").c_str(), 0755), 0);
    const fs::path svg_book = fixtures::write_epub(
        "e2e-svg-cover.epub",
        fixtures::package_document(
            "<dc:title>Planted</dc:title>",
            R"(<item id="c" href="c.svg" media-type="image/svg+xml" properties="cover-image"/>)"),
        "OEBPS/content.opf",
        {{"OEBPS/c.svg",
          R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="80"><rect width="30" height="80"/></svg>)"}});
    const auto run = [&](bool window) {
        const fixtures::Environment environment = {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
                                                   {"INKVIEW_WINDOW", window ? "1" : "0"},
                                                   {"SDL_VIDEODRIVER", "dummy"}};
        return fixtures::run_program({(tree / "bin/bookinfo").string(), svg_book.string()}, environment, 60s);
    };
    const std::string refused =
        "is refused: the folder " + tree.string() + " can be written by anyone, so others could have put it there";

    ASSERT_EQ(chmod(tree.c_str(), 0777), 0);
    const fixtures::ProgramRun covered = run(false);
    EXPECT_TRUE(covered.exited && covered.exit_status == 0) << covered.errors;
    EXPECT_EQ(covered.errors, "inkview: SVG covers need the helper inkview-svg-render, which " + refused + "\n");
    EXPECT_FALSE(fs::exists(marker)) << "the planted renderer ran";
    const fixtures::ProgramRun windowed = run(true);
    EXPECT_TRUE(windowed.exited && windowed.exit_status == 2);
    EXPECT_EQ(windowed.errors,
              "inkview: INKVIEW_WINDOW=1 needs the window plugin inkview_window.so, which " + refused + "\n");

    ASSERT_EQ(chmod(tree.c_str(), 0755), 0);
    const fixtures::ProgramRun trusted = run(false);
    EXPECT_TRUE(trusted.exited && trusted.exit_status == 0) << trusted.errors;
    EXPECT_TRUE(fs::exists(marker)) << "the renderer of a tree no one else can write runs";
    fs::remove_all(base);
}

// Flags (pairs of regional indicator symbols, an odd one left over) and
// emoji sequences in the title and the description, in a package document
// of one line: the page is drawn and the program waits for events.
TEST(BookinfoProgram, FlagsAndEmojiSequencesInTheTextShowThePage)
{
    const std::string flag = "\U0001F1E9\U0001F1EA", lone = "\U0001F1EB";
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467", thumb = "\U0001F44D\U0001F3FD";
    const std::string title = "Flag " + flag + "!";
    const std::string opf = "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>" +
                            title + "</dc:title><dc:description>" + flag + flag + lone + " " + family + " " + thumb +
                            " 1\uFE0F\u20E3</dc:description></metadata><manifest/><spine/></package>";
    ASSERT_EQ(opf.find('\n'), std::string::npos);
    const std::filesystem::path path = fixtures::write_epub("e2e-flag.epub", opf);
    const std::filesystem::path snapshot = fixtures::temp_dir() / "e2e-flag.png";
    std::filesystem::remove(snapshot);
    const Traced traced = run_bookinfo(book(path), {{"INKVIEW_SNAPSHOT", snapshot.string()}});
    expect_clean_exit(traced);
    EXPECT_NE(line_starting(traced, "DrawTextRect(25, 92, 550, "), -1) << "the title is drawn";
    bool title_drawn = false;
    for (const std::string &line : traced.trace)
        title_drawn = title_drawn || (line.starts_with("DrawTextRect(") && line.find(title) != std::string::npos);
    EXPECT_TRUE(title_drawn);
    EXPECT_NE(line_starting(traced, "-> page_event_handler(21, 0, 0)"), -1);
    EXPECT_TRUE(std::filesystem::exists(snapshot));
}

} // namespace
