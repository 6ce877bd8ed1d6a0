// The page's event handling: dragging with its 40-pixel threshold, the
// release redraw, the close corner, the centre square, the scroll keys,
// the menu keys, keys without a role, the repaint and the end of the run,
// checked through the calls the handler makes into the host library.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "page_harness.h"

namespace {

using page_test::Outcome;
using page_test::Session;

constexpr const char *vignette_name = "ibitmap(400x72x2)";

// The y at which the top vignette, and so the content, was last drawn.
int content_top(const trace::Trace &trace)
{
    int top = INT_MIN;
    for (const trace::Line &line : trace.calls("DrawBitmap"))
        if (line.arguments.at(2) == vignette_name) top = int(line.integer(1));
    return top;
}

int content_height(const trace::Trace &trace)
{
    int height = 250;
    const std::vector<trace::Line> measured = trace.calls("TextRectHeight");
    for (std::size_t i = 0; i < 4; ++i) {
        const int h = int(measured.at(i).result_integer());
        height += i == 2 ? std::max(h, 160) : h;
    }
    return height;
}

// The lines a handler call produced: from the event's line to the next
// event line.
std::vector<std::string> handled(const trace::Trace &trace, std::size_t event)
{
    std::size_t end = event + 1;
    while (end < trace.size() && !trace[end].event) ++end;
    return trace.texts(event + 1, end);
}

bool contains(const std::vector<std::string> &lines, const std::string &line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Outcome run_events(std::vector<std::string> events, const std::string &screen = "")
{
    Outcome outcome = page_test::run(Session().with_events(std::move(events)).on_screen(screen));
    EXPECT_EQ(outcome.exit_status, 0) << outcome.err;
    return outcome;
}

struct DragRow {
    const char *name;
    std::vector<std::string> events;
    int top;   // where the content is drawn last
    int steps; // scroll steps taken (one dithering each)
};

class Dragging : public testing::TestWithParam<DragRow> {};

TEST_P(Dragging, MovesTheContentByWholeSteps)
{
    const DragRow &row = GetParam();
    const Outcome outcome = run_events(row.events);
    EXPECT_EQ(content_top(outcome.trace), row.top);
    EXPECT_EQ(outcome.trace.calls("DitherArea").size(), std::size_t(row.steps));
}

INSTANTIATE_TEST_SUITE_P(
    Moves, Dragging,
    testing::Values(
        DragRow{"ThirtyNineDownIsIgnored", {"press 500 400", "move 500 439"}, 20, 0},
        DragRow{"ThirtyNineUpIsIgnored", {"press 500 400", "move 500 361"}, 20, 0},
        DragRow{"FortyDownFollows", {"press 500 400", "move 500 440"}, 60, 1},
        DragRow{"FortyUpFollows", {"press 500 400", "move 500 360"}, -20, 1},
        DragRow{"TheWholeDistance", {"press 500 400", "move 500 123"}, 20 - 277, 1},
        // Moves every 10 pixels: steps at 440 and 480, the last 20 pixels left.
        DragRow{"SlowDragInStepsOfForty", {"press 500 400", "drag 500 400 500 500 10"}, 20 + 80, 2},
        DragRow{"ReleaseDoesNotScroll", {"press 500 400", "move 500 440", "release 500 470"}, 60, 1},
        DragRow{"MoveToZeroIsIgnored", {"press 500 400", "move 500 0", "move 500 440"}, 60, 1},
        DragRow{"MoveAboveTheScreenIsIgnored", {"press 500 400", "move 500 -300", "move 500 360"}, -20, 1},
        DragRow{"MoveToTheHeightIsIgnored", {"press 500 400", "move 500 800", "move 500 440"}, 60, 1},
        DragRow{"MoveBelowTheScreenIsIgnored", {"press 500 400", "move 500 5000", "move 500 360"}, -20, 1},
        DragRow{"MoveToOneIsTaken", {"press 500 400", "move 500 1"}, 20 - 399, 1},
        DragRow{"MoveToHeightLessOneIsTaken", {"press 500 400", "move 500 799"}, 20 + 399, 1},
        DragRow{"AnchorStartsAtZero", {"move 500 39", "move 500 40"}, 60, 1},
        DragRow{"PressInTheLeftBandKeepsTheAnchor", {"press 40 400", "move 500 39", "move 500 40"}, 60, 1},
        DragRow{"PressInTheTopBandKeepsTheAnchor", {"press 500 400", "press 500 40", "move 500 440"}, 60, 1},
        DragRow{"TwoDragsAddUp", {"drag 500 400 500 300", "drag 500 600 500 550"}, 20 - 150, 2},
        // Presses far below the screen make huge steps; the content's top is
        // held within 2^29 pixels of the screen so that no position overflows.
        DragRow{"HugeDragsStayInRange",
                {"event 30 500 2147483647", "move 500 1", "event 30 500 2147483647", "move 500 1"},
                -(1 << 29),
                2},
        DragRow{"FarOutAndBack",
                {"drag 500 780 500 60", "drag 500 780 500 60", "drag 500 60 500 780", "drag 500 60 500 780"},
                20,
                4}),
    [](const auto &test) { return std::string(test.param.name); });

// A step clears the buffer, draws the content at its new place, dithers
// the content band and refreshes only the inner rectangle: the frame is
// not drawn again.
TEST(ScrollStep, DrawsDithersAndRefreshesTheInnerRectangle)
{
    const Outcome outcome = run_events({"press 500 400", "move 500 440"});
    const std::size_t move = outcome.trace.find("-> page_event_handler(31, 500, 440)");
    ASSERT_NE(move, trace::Trace::npos);
    const std::vector<std::string> lines = handled(outcome.trace, move);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "ClearScreen()");
    EXPECT_EQ(lines[1], "DrawBitmap(100, 60, ibitmap(400x72x2))");
    EXPECT_EQ(lines[lines.size() - 2],
              "DitherArea(25, 60, 550, " + std::to_string(content_height(outcome.trace)) + ", 2, 0)");
    EXPECT_EQ(lines.back(), "PartialUpdate(25, 20, 550, 760)");
    EXPECT_EQ(outcome.trace.calls("StretchBitmap", move).size(), 0u);
    EXPECT_EQ(outcome.trace.calls("SetClip", move).size(), 0u);
}

// The release redraws the content in place, undithered.
TEST(Release, RedrawsTheContentInPlace)
{
    const Outcome outcome = run_events({"press 500 400", "move 500 440", "release 500 440"});
    const std::size_t release = outcome.trace.find("-> page_event_handler(29, 500, 440)");
    ASSERT_NE(release, trace::Trace::npos);
    const std::vector<std::string> lines = handled(outcome.trace, release);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "ClearScreen()");
    EXPECT_EQ(lines[1], "DrawBitmap(100, 60, ibitmap(400x72x2))");
    EXPECT_EQ(lines.back(), "PartialUpdate(25, 20, 550, 760)");
    EXPECT_FALSE(contains(lines, "SetEventHandler(menu_event_handler)"));
    EXPECT_EQ(outcome.trace.calls("DitherArea", release).size(), 0u);
}

struct PressRow {
    const char *name;
    int x, y;
    bool closes;
};

class CloseCorner : public testing::TestWithParam<PressRow> {};

// A press at x and y up to 49 ends the program: the exit event closes the
// fonts and nothing after the press is delivered.
TEST_P(CloseCorner, EndsTheProgram)
{
    const PressRow &row = GetParam();
    const std::string press = "press " + std::to_string(row.x) + " " + std::to_string(row.y);
    const Outcome outcome = run_events({press, "key 10"});
    const std::size_t pressed =
        outcome.trace.find("-> page_event_handler(30, " + std::to_string(row.x) + ", " + std::to_string(row.y) + ")");
    ASSERT_NE(pressed, trace::Trace::npos);
    const std::vector<std::string> lines = handled(outcome.trace, pressed);
    EXPECT_EQ(contains(lines, "CloseApp()"), row.closes);
    EXPECT_EQ(outcome.trace.find("-> page_event_handler(25, 10, 0)") == trace::Trace::npos, row.closes);
    if (!row.closes) {
        EXPECT_TRUE(lines.empty()) << lines.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Presses, CloseCorner,
                         testing::Values(PressRow{"Corner", 49, 49, true}, PressRow{"Origin", 0, 0, true},
                                         PressRow{"OneRight", 50, 49, false}, PressRow{"OneDown", 49, 50, false},
                                         PressRow{"LeftBand", 10, 400, false}, PressRow{"TopBand", 300, 10, false}),
                         [](const auto &test) { return std::string(test.param.name); });

struct CentreRow {
    const char *name;
    const char *screen;
    std::vector<std::string> events;
    bool opens;
};

class CentreSquare : public testing::TestWithParam<CentreRow> {};

// The square is 101 pixels wide and high, bounds included; only the
// release's place counts.
TEST_P(CentreSquare, OpensTheMenuOnRelease)
{
    const CentreRow &row = GetParam();
    const Outcome outcome = run_events(row.events, row.screen);
    EXPECT_EQ(outcome.trace.find("SetEventHandler(menu_event_handler)") != trace::Trace::npos, row.opens);
    EXPECT_EQ(outcome.trace.find("-> menu_event_handler(23, 0, 0)") != trace::Trace::npos, row.opens);
}

INSTANTIATE_TEST_SUITE_P(
    Releases, CentreSquare,
    testing::Values(CentreRow{"Centre", "", {"tap 300 400"}, true},
                    CentreRow{"TopLeftBound", "", {"tap 250 350"}, true},
                    CentreRow{"BottomRightBound", "", {"tap 350 450"}, true},
                    CentreRow{"TopRightBound", "", {"tap 350 350"}, true},
                    CentreRow{"LeftOfTheSquare", "", {"tap 249 400"}, false},
                    CentreRow{"RightOfTheSquare", "", {"tap 351 400"}, false},
                    CentreRow{"AboveTheSquare", "", {"tap 300 349"}, false},
                    CentreRow{"BelowTheSquare", "", {"tap 300 451"}, false},
                    CentreRow{"PressInReleaseOutside", "", {"press 300 400", "release 500 600"}, false},
                    CentreRow{"PressOutsideReleaseIn", "", {"press 500 600", "release 300 400"}, true},
                    CentreRow{"LargerScreenBound", "1072x1448", {"tap 586 674"}, true},
                    CentreRow{"LargerScreenOldCentre", "1072x1448", {"tap 300 400"}, false}),
    [](const auto &test) { return std::string(test.param.name); });

// A tap in the centre first redraws the content in place, then opens the
// menu, which draws itself.
TEST(CentreTap, RedrawsThenOpensTheMenu)
{
    const Outcome outcome = run_events({"tap 300 400"});
    const std::size_t release = outcome.trace.find("-> page_event_handler(29, 300, 400)");
    ASSERT_NE(release, trace::Trace::npos);
    const std::vector<std::string> lines = handled(outcome.trace, release);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "ClearScreen()");
    EXPECT_EQ(lines[lines.size() - 2], "PartialUpdate(25, 20, 550, 760)");
    EXPECT_EQ(lines.back(), "SetEventHandler(menu_event_handler)");
    EXPECT_EQ(outcome.trace[release + lines.size() + 1].text, "-> menu_event_handler(23, 0, 0)");
}

struct KeyRow {
    const char *name;
    std::vector<std::string> before;
    int key;
    int top; // after the key
};

class ScrollKeys : public testing::TestWithParam<KeyRow> {};

// Each scroll key plays a 40-pixel drag from the middle of the screen
// through the active handler, whatever the anchor was; its release lies
// right of the centre square and never opens the menu.
TEST_P(ScrollKeys, MoveTheContentBy40)
{
    const KeyRow &row = GetParam();
    std::vector<std::string> events = row.before;
    events.push_back("key " + std::to_string(row.key));
    const Outcome outcome = run_events(events);
    const std::size_t key = outcome.trace.find("-> page_event_handler(25, " + std::to_string(row.key) + ", 0)");
    ASSERT_NE(key, trace::Trace::npos);
    const int step = row.key == 18 || row.key == 19 || row.key == 24 ? 40 : -40;
    const std::vector<std::string> expected = {
        "GetEventHandler() = page_event_handler",
        "SendEvent(page_event_handler, 31, 600, " + std::to_string(400 + step) + ")",
        "GetEventHandler() = page_event_handler",
        "SendEvent(page_event_handler, 29, 600, 400)",
    };
    EXPECT_EQ(handled(outcome.trace, key), expected);
    EXPECT_NE(outcome.trace.find("-> page_event_handler(31, 600, " + std::to_string(400 + step) + ")", key),
              trace::Trace::npos);
    EXPECT_NE(outcome.trace.find("-> page_event_handler(29, 600, 400)", key), trace::Trace::npos);
    EXPECT_EQ(content_top(outcome.trace), row.top);
    EXPECT_EQ(outcome.trace.find("SetEventHandler(menu_event_handler)"), trace::Trace::npos);
}

INSTANTIATE_TEST_SUITE_P(Keys, ScrollKeys,
                         testing::Values(KeyRow{"Key18Back", {}, 18, 60}, KeyRow{"Key19Back", {}, 19, 60},
                                         KeyRow{"Key24Back", {}, 24, 60}, KeyRow{"Key17Forward", {}, 17, -20},
                                         KeyRow{"Key20Forward", {}, 20, -20}, KeyRow{"Key25Forward", {}, 25, -20},
                                         KeyRow{"AfterAPressLow", {"press 500 790"}, 18, 60},
                                         KeyRow{"AfterAnotherKey", {"key 25"}, 25, -60},
                                         KeyRow{"AfterADrag", {"drag 500 400 500 300"}, 24, -40}),
                         [](const auto &test) { return std::string(test.param.name); });

// Keys 10 and 23 open the menu without redrawing the page first; every key
// without a role ends the program.
TEST(OtherKeys, OpenTheMenuOrEndTheProgram)
{
    struct Row {
        const char *name;
        int key;
        bool opens_menu;
    };
    const Row rows[] = {{"Ok", 10, true},        {"Menu", 23, true},       {"Zero", 0, false},
                        {"Eleven", 11, false},   {"TwentyTwo", 22, false}, {"TwentySix", 26, false},
                        {"Negative", -1, false}, {"Large", 4096, false}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const Outcome outcome = run_events({"key " + std::to_string(row.key)});
        const std::size_t key = outcome.trace.find("-> page_event_handler(25, " + std::to_string(row.key) + ", 0)");
        ASSERT_NE(key, trace::Trace::npos);
        const std::vector<std::string> expected = {row.opens_menu ? "SetEventHandler(menu_event_handler)"
                                                                  : "CloseApp()"};
        EXPECT_EQ(handled(outcome.trace, key), expected);
    }
}

// Event 23 repaints the whole page, frame included, and refreshes the
// screen; unknown event types are ignored.
TEST(Repaint, ShowRedrawsEverythingAndOtherTypesNothing)
{
    const Outcome outcome = run_events({"drag 500 400 500 300", "event 23 0 0", "event 24 1 2", "event 99 0 0"});
    const std::size_t show = outcome.trace.find("-> page_event_handler(23, 0, 0)");
    ASSERT_NE(show, trace::Trace::npos);
    const std::vector<std::string> lines = handled(outcome.trace, show);
    ASSERT_GE(lines.size(), 9u);
    const std::vector<std::string> frame(lines.begin(), lines.begin() + 8);
    const std::vector<std::string> expected = {"ClearScreen()",
                                               "SetClip(0, 0, 600, 800)",
                                               "DrawBitmap(0, 0, ibitmap(16x800x2))",
                                               "DrawBitmap(16, 0, ibitmap(568x16x2))",
                                               "StretchBitmap(584, 0, 16, 800, ibitmap(16x800x2), 4)",
                                               "StretchBitmap(16, 784, 568, 16, ibitmap(568x16x2), 8)",
                                               "SetClip(25, 20, 550, 760)",
                                               "DrawBitmap(100, -80, ibitmap(400x72x2))"};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(lines.back(), "PartialUpdate(0, 0, 600, 800)");
    for (const char *ignored : {"-> page_event_handler(24, 1, 2)", "-> page_event_handler(99, 0, 0)"}) {
        const std::size_t at = outcome.trace.find(ignored);
        ASSERT_NE(at, trace::Trace::npos) << ignored;
        EXPECT_TRUE(handled(outcome.trace, at).empty()) << ignored;
    }
}

// At the end the fonts are closed in the order they were opened, once.
TEST(Exit, ClosesTheFontsInOrder)
{
    const Outcome outcome = run_events({"tap 500 500"});
    const std::size_t exit = outcome.trace.find("-> page_event_handler(22, 0, 0)");
    ASSERT_NE(exit, trace::Trace::npos);
    const std::vector<std::string> expected = {
        "CloseFont(font(\"Menuetscript\",64))",    "CloseFont(font(\"Menuetscript\",44))",
        "CloseFont(font(\"LiberationSerif\",30))", "CloseFont(font(\"LiberationSerif\",18))",
        "CloseFont(font(\"LiberationSerif\",24))", "CloseFont(font(\"DroidSans\",24))"};
    EXPECT_EQ(outcome.trace.texts(exit + 1), expected);
}

} // namespace
