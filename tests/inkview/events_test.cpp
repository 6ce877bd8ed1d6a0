// The event loop as a program sees it, run as a child process: CloseApp
// and the end of input (event 22, the final snapshot, status 0), script
// errors (status 2 before any event), the trace of a whole run.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "inkview_run.h"

using inkview_test::lines_starting;
using inkview_test::run_program;
using inkview_test::RunRequest;

namespace {

// A newline ends a line rather than separating two, so "a\nb\n" gives a and b without an empty
// third line. A last line without a newline is kept, and empty output gives an empty list.
std::vector<std::string> output_lines(const std::string &output)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < output.size()) {
        const std::size_t end = output.find('\n', begin);
        // Without a further newline end is npos and the count is huge; substr cuts it to what is
        // left.
        lines.push_back(output.substr(begin, end - begin));
        // The npos case needs its own branch: npos + 1 wraps to 0 and the loop would start over
        // without end.
        begin = end == std::string::npos ? output.size() : end + 1;
    }
    return lines;
}

// The order of delivery is tested in-process (device_test.cpp); here the
// program's two orderly ends, the end of input and CloseApp, each end the
// process with status 0 and the final snapshot.
TEST(EventLoop, EveryOrderlyEndExitsWithZeroAndTheSnapshot)
{
    struct Row {
        const char *name;
        const char *script;
        std::vector<std::string> events;
    };
    // In the second row key 7 stands after the closing key and must be missing from the output.
    // The end of the input and the closing call both finish with event 22.
    const Row rows[] = {
        {"end_of_input", "key 7", {"probe 21 0 0", "probe 25 7 0", "probe 22 0 0"}},
        {"close_app", "key 102\nkey 7", {"probe 21 0 0", "probe 25 102 0", "probe 22 0 0"}},
    };
    for (const Row &row : rows) {
        const auto run = run_program({INKVIEW_PROBE, {"events"}, row.script, true, {}});
        // The child's standard error is added to the failure text, since it is what tells why a
        // run ended badly.
        EXPECT_EQ(run.status, 0) << row.name << ": " << run.errors;
        EXPECT_EQ(output_lines(run.output), row.events) << row.name;
        EXPECT_TRUE(run.snapshot_written) << row.name;
    }
}

TEST(EventTrace, EveryDeliveryAndCallInOrder)
{
    // Key 100 sends events, 101 exchanges the handler and 102 closes, so one run passes through
    // all three.
    const auto run = run_program({INKVIEW_PROBE, {"events"}, "key 100\nkey 101\nkey 102\n", true, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The whole trace is compared, so an additional call is a failure as much as a missing one.
    // GetCanvas stands under event 21 because the probe calls it while handling that event. After
    // the exchange other_handler gets 23, the key and the final 22.
    const std::vector<std::string> expected = {
        "OpenScreen()",
        "InkViewMain(probe_handler)",
        "-> probe_handler(21, 0, 0)",
        "GetCanvas() = canvas(600x800)",
        "-> probe_handler(25, 100, 0)",
        "GetEventHandler() = probe_handler",
        "SendEvent(probe_handler, 200, 1, 0)",
        "GetEventHandler() = probe_handler",
        "SendEvent(probe_handler, 200, 2, 0)",
        "-> probe_handler(200, 1, 0)",
        "GetEventHandler() = probe_handler",
        "SendEvent(probe_handler, 201, 0, 0)",
        "-> probe_handler(200, 2, 0)",
        "-> probe_handler(201, 0, 0)",
        "-> probe_handler(25, 101, 0)",
        "SetEventHandler(other_handler)",
        "-> other_handler(23, 0, 0)",
        "-> other_handler(25, 102, 0)",
        "CloseApp()",
        "-> other_handler(22, 0, 0)",
    };
    EXPECT_EQ(run.trace, expected);
}

TEST(EventTrace, HandlersWithoutASymbolAreNumbered)
{
    // In this mode the probe's handler has no name the trace could find. The number stays the same
    // for all deliveries of the run.
    const auto run = run_program({INKVIEW_PROBE, {"hidden"}, "key 1", true, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.trace, (std::vector<std::string>{"OpenScreen()", "InkViewMain(handler#1)", "-> handler#1(21, 0, 0)",
                                                   "-> handler#1(25, 1, 0)", "-> handler#1(22, 0, 0)"}));
}

TEST(ScriptErrors, EndTheRunWithStatusTwoBeforeAnyEvent)
{
    struct Row {
        const char *name;
        const char *script;
        const char *message;
    };
    const Row rows[] = {
        {"unknown_command_late_in_the_script", "tap 1 1\nkey 102\n\njump 3 4\n",
         "events:4: unknown command \"jump\"\n"},
        {"bad_number", "# first\nmove 1 two\n", "events:2: move: \"two\" is not an integer\n"},
    };
    for (const Row &row : rows) {
        const auto run = run_program({INKVIEW_PROBE, {"events"}, row.script, true, {}});
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.errors, row.message) << row.name;
        EXPECT_EQ(run.output, "") << row.name << ": the program saw no event";
        // The trace confirms it from the device's side: a "->" line is written for a delivery, and
        // there is none.
        EXPECT_TRUE(lines_starting(run.trace, "->").empty()) << row.name;
    }
}

TEST(ScriptInput, DashReadsTheScriptFromStandardInput)
{
    // The script field stays empty here; the dash in INKVIEW_EVENTS sends the device to the
    // child's standard input, filled by the next line.
    RunRequest request{INKVIEW_PROBE, {"events"}, "", false, {{"INKVIEW_EVENTS", "-"}}};
    request.input = "key 9\ntap 1 2\n";
    const auto run = run_program(request);
    ASSERT_EQ(run.status, 0) << run.errors;
    // One tap becomes two events at the same place, 30 for the pointer going down and 29 for it
    // coming up.
    EXPECT_EQ(output_lines(run.output), (std::vector<std::string>{"probe 21 0 0", "probe 25 9 0", "probe 30 1 2",
                                                                  "probe 29 1 2", "probe 22 0 0"}));
}

TEST(ScriptErrors, MissingScriptFileIsAnError)
{
    const auto run = run_program({INKVIEW_PROBE, {"events"}, "", false, {{"INKVIEW_EVENTS", "no-such-script.txt"}}});
    EXPECT_EQ(run.status, 2);
    // Searching backwards from position 0 can match just at the start, so a result of 0 means that
    // the text begins this way. What follows the file name is left open. The line number is 0 as
    // no line was read.
    EXPECT_EQ(run.errors.rfind("events:0: cannot read no-such-script.txt", 0), 0u) << run.errors;
    EXPECT_EQ(run.output, "");
}

TEST(Snapshots, ScriptSnapshotsAndTheFinalOneShowTheDisplay)
{
    // The script gives a relative name, and the picture is then found in the run's own folder.
    const auto run = run_program({INKVIEW_PROBE, {"picture"}, "snapshot early.png\nkey 102\n", true, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    inkview_test::GrayImage early;
    ASSERT_TRUE(inkview_test::read_gray_png(run.folder / "early.png", early));
    ASSERT_TRUE(run.snapshot_written);
    // The snapshot taken in mid-run and the one at the end must agree in every pixel: both show
    // the display, not what was drawn since the last refresh.
    EXPECT_EQ(early.pixels, run.snapshot.pixels);
    EXPECT_EQ(run.snapshot.at(15, 15), 0);     // FillArea black
    EXPECT_EQ(run.snapshot.at(125, 15), 128);  // FillArea 0x808080
    EXPECT_EQ(run.snapshot.at(300, 750), 255); // drawn after the last refresh: not shown
    EXPECT_EQ(run.snapshot.at(50, 675), 0);    // inside the clip
    EXPECT_EQ(run.snapshot.at(150, 675), 255); // outside it
}

TEST(Snapshots, WrittenWhenTheProgramReturnsFromMain)
{
    // No closing key is involved here: the program leaves main by itself, and the final snapshot
    // must be written all the same.
    const auto run = run_program({INKVIEW_PROBE, {"return"}, "", false, {}});
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.snapshot_written);
    EXPECT_EQ(run.snapshot.at(5, 5), 0);
    // White next to the black pixel above shows that the picture holds a drawing and is not one
    // even colour.
    EXPECT_EQ(run.snapshot.at(15, 15), 255);
}

TEST(Screen, SizeFromTheEnvironment)
{
    const auto run = run_program({INKVIEW_PROBE, {"events"}, "", false, {{"INKVIEW_SCREEN", "300x200"}}});
    ASSERT_EQ(run.status, 0) << run.errors;
    // The size must reach both the canvas the program is given and the snapshot; other runs here
    // show 600x800 when the variable is not set.
    EXPECT_EQ(lines_starting(run.trace, "GetCanvas"), (std::vector<std::string>{"GetCanvas() = canvas(300x200)"}));
    EXPECT_EQ(run.snapshot.width, 300);
    EXPECT_EQ(run.snapshot.height, 200);
    // A size that cannot be read ends the run with status 2, as a faulty script does, rather than
    // falling back to the default.
    const auto bad = run_program({INKVIEW_PROBE, {"events"}, "", false, {{"INKVIEW_SCREEN", "big"}}});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.errors, "inkview: INKVIEW_SCREEN must be WIDTHxHEIGHT, not \"big\"\n");
}

TEST(WindowPlugin, OnlyAWindowRunLoadsTheWindowStack)
{
    const auto headless = run_program({INKVIEW_PROBE, {"libraries"}, "", true, {}});
    ASSERT_EQ(headless.status, 0) << headless.errors;
    EXPECT_NE(headless.output.find("SDL mappings: 0\n"), std::string::npos) << headless.output;
    // The newline directly after the colon means that the list is empty; a mapped library would be
    // named between them.
    EXPECT_NE(headless.output.find("stacks mapped:\n"), std::string::npos) << headless.output;
    // SDL's dummy video driver opens no real window, so the windowed run works on a machine
    // without a display.
    const auto windowed =
        run_program({INKVIEW_PROBE, {"libraries"}, "", true, {{"INKVIEW_WINDOW", "1"}, {"SDL_VIDEODRIVER", "dummy"}}});
    // Set when the tests are built. Without the plugin the same request must be refused with a
    // message that names it, before the program sees an event.
    if (INKVIEW_WINDOW_BUILT) {
        ASSERT_EQ(windowed.status, 0) << windowed.errors;
        EXPECT_EQ(windowed.output.find("SDL mappings: 0\n"), std::string::npos) << windowed.output;
        EXPECT_NE(windowed.output.find("stacks mapped: libSDL2"), std::string::npos) << windowed.output;
    } else {
        EXPECT_EQ(windowed.status, 2);
        EXPECT_EQ(windowed.errors.rfind("inkview: INKVIEW_WINDOW=1 needs the window plugin inkview_window.so", 0), 0u)
            << windowed.errors;
        EXPECT_EQ(windowed.output, "") << "the program saw no event";
    }
}

// librsvg, cairo, pango, gdk-pixbuf and libX11 belong to the SVG renderer,
// a program of its own: the program that shows the cover maps none of them,
// before the cover or after it.
TEST(SvgCovers, RenderedWithoutTheRenderersLibrariesInTheProgram)
{
    const std::string opf = fixtures::package_document(
        "", R"~(<item id="art" href="cover.svg" media-type="image/svg+xml" properties="cover-image"/>)~");
    // The view box is 100 by 200, and the cover is expected at 80x160: both sides times 0.8, so
    // the proportions are kept.
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 200">
        <rect width="50" height="200"/></svg>)~";
    const auto book =
        fixtures::write_epub("events/svg-cover.epub", opf, "OEBPS/content.opf", {{"OEBPS/cover.svg", svg}});
    // The book's path is the probe's second argument; with it the probe also prints the size of
    // the cover it got.
    const auto run = run_program({INKVIEW_PROBE, {"libraries", book.string()}, "", true, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Rendering takes place in another program, and nothing may show up on this one's standard
    // error when it succeeds.
    EXPECT_EQ(run.errors, "");
    EXPECT_NE(run.output.find("cover: 80x160\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("stacks mapped:\n"), std::string::npos) << run.output;
}

TEST(MessageBox, DrawsRefreshesAndSaysItOnStandardError)
{
    const auto run = run_program({INKVIEW_PROBE, {"events"}, "key 103\n", true, {}});
    ASSERT_EQ(run.status, 0);
    // Standard error carries the text as it was given, with plain quotes, while the trace below
    // escapes them to keep the argument readable as one string.
    EXPECT_EQ(run.errors, "Fatal error: Something \"went\" wrong\n");
    EXPECT_EQ(lines_starting(run.trace, "Message"),
              (std::vector<std::string>{"Message(4, \"Fatal error\", \"Something \\\"went\\\" wrong\", 7000)"}));
    // Returned at once: the event after it was delivered.
    EXPECT_NE(run.output.find("probe 22 0 0"), std::string::npos);
    ASSERT_TRUE(run.snapshot_written);
    // Counts the pixels darker than mid-grey in the middle of the 600x800 screen. The area is 480
    // by 200, or 96000 pixels, and a little over a tenth must be dark, so the check does not
    // depend on the exact layout of the box.
    int dark = 0;
    for (int y = 300; y < 500; ++y)
        for (int x = 60; x < 540; ++x) dark += run.snapshot.at(x, y) < 128;
    EXPECT_GT(dark, 10000) << "the box and its title bar are on the display";
}

} // namespace
