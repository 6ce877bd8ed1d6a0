// The open-with menu: its geometry from the measured entries, selection by
// the pointer and by the keys with wrap-around, confirming, leaving, the
// selection kept across showings and the empty list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "page_harness.h"

namespace {

using page_test::Outcome;
using page_test::Session;

// Plays key and pointer events through the page harness and compares the recorded call trace with
// lines built here. open_menu runs a session and finds the first showing of the menu, from which
// box_after works out the box; box_lines and highlight_lines turn that box into the drawing calls
// expected. The Selection tests run two sessions, the first to learn the box and the second with
// events that place has turned into coordinates inside it. The other tests check which calls
// follow an event and which handler is in charge afterwards.
constexpr const char *book = "\"/books/known book.epub\"";

// The box as the library's measurements make it: the widest entry plus
// 40, but never wider than the page inside its margins (a longer entry is
// set on more lines), rows of the tallest text plus 20, centred with
// truncating halvings.
struct Box {
    // text_height is the tallest measured entry and row_height is that plus the padding, so the
    // text always has 10 free above and below it in its row.
    int width = 0, text_height = 0, row_height = 0, height = 0, left = 0, top = 0;
};

// The box's paddings, 40 and 20 pixels at 600 x 800, at the screen's
// scale: min(W / 600, H / 800), never below 1.
int padding(int length, int screen_width, int screen_height)
{
    const double scale = std::max(1.0, std::min(screen_width / 600.0, screen_height / 800.0));
    return int(std::lround(length * scale));
}

Box box_after(const trace::Trace &trace, std::size_t show, int screen_width = 600, int screen_height = 800)
{
    Box box;
    std::size_t i = show + 1;
    int count = 0;
    for (; i < trace.size() && !trace[i].event; ++i) {
        if (trace[i].name == "StringWidth") {
            box.width = std::max(box.width, int(trace[i].result_integer()));
            ++count;
        }
        if (trace[i].name == "TextRectHeight")
            box.text_height = std::max(box.text_height, int(trace[i].result_integer()));
    }
    box.width += padding(40, screen_width, screen_height);
    box.width = std::min(box.width, screen_width - 2 * padding(25, screen_width, screen_height));
    box.row_height = box.text_height + padding(20, screen_width, screen_height);
    box.height = box.row_height * count;
    box.left = screen_width / 2 - box.width / 2;
    box.top = screen_height / 2 - box.height / 2;
    return box;
}

// Joins four integers the way the trace prints arguments. DrawLine uses it too, with an end point
// in the last two places instead of a size.
std::string rect(int x, int y, int w, int h)
{
    return std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(w) + ", " + std::to_string(h);
}

std::vector<std::string> handled(const trace::Trace &trace, std::size_t event)
{
    // Stops at the next event line or the end of the trace, so the result holds the calls made in
    // response to this one event, without the event line itself.
    std::size_t end = event + 1;
    while (end < trace.size() && !trace[end].event) ++end;
    return trace.texts(event + 1, end);
}

// The lines that draw the box with its rows.
std::vector<std::string> box_lines(const Box &box, const std::vector<std::string> &names, int font_size = 24)
{
    const std::string font = "SetFont(font(\"DroidSans\"," + std::to_string(font_size) + "), 0x000000)";
    std::vector<std::string> lines = {
        "FillArea(" + rect(box.left, box.top, box.width, box.height) + ", 0xFFFFFF)",
        "DrawRect(" + rect(box.left, box.top, box.width, box.height) + ", 0x000000)",
        font,
    };
    for (std::size_t i = 0; i < names.size(); ++i) {
        const int row_top = box.top + int(i) * box.row_height;
        const int text_top = row_top + (box.row_height - box.text_height) / 2;
        lines.push_back("DrawTextRect(" + rect(box.left, text_top, box.width, box.text_height) + ", \"" + names[i] +
                        "\", 2)");
        lines.push_back("DrawLine(" + rect(box.left, row_top, box.left + box.width, row_top) + ", 0x000000)");
    }
    lines.push_back("PartialUpdate(" + rect(box.left, box.top, box.width, box.height) + ")");
    return lines;
}

std::vector<std::string> highlight_lines(const Box &box, int row)
{
    // Rows are counted from 1 here, as in SelectRow::highlighted. With the top at 340 and rows of
    // 60, row 2 starts at 400.
    const std::string area = rect(box.left, box.top + (row - 1) * box.row_height, box.width, box.row_height);
    return {"InvertArea(" + area + ")", "DitherArea(" + area + ", 2, 0)", "PartialUpdate(" + area + ")"};
}

struct Menu {
    Outcome outcome;
    // Stays npos when the menu never appeared, in which case box keeps its zeros. Tests that index
    // the trace from here must check it first.
    std::size_t show = trace::Trace::npos;
    Box box;
};

// The page with the menu opened by key 10, then the given events.
Menu open_menu(const std::vector<std::string> &names, std::vector<std::string> events, const std::string &screen = "",
               int width = 600, int height = 800)
{
    // The caller's events come after the opening key, so they reach the menu and not the page.
    events.insert(events.begin(), "key 10");
    Menu menu;
    // The names are captured by value, so the setup function owns its list whenever the session
    // calls it.
    menu.outcome = page_test::run(Session().with_events(std::move(events)).on_screen(screen).with_setup([names] {
        page_test::set_handlers(names);
    }));
    // An EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a Menu.
    EXPECT_EQ(menu.outcome.exit_status, 0) << menu.outcome.err;
    menu.show = menu.outcome.trace.find("-> menu_event_handler(23, 0, 0)");
    EXPECT_NE(menu.show, trace::Trace::npos);
    if (menu.show != trace::Trace::npos) menu.box = box_after(menu.outcome.trace, menu.show, width, height);
    return menu;
}

// An application name longer than any page is wide.
const std::string long_name = "An application with an extremely long name that does not fit on the screen at all here";

// width and height must agree with screen, because the harness receives the text and box_after the
// numbers. An empty text goes with the 600 by 800 that the rows beside it state.
struct GeometryRow {
    const char *name;
    std::vector<std::string> names;
    const char *screen;
    int width, height;
};

class MenuGeometry : public testing::TestWithParam<GeometryRow> {};

// Showing measures every entry in the menu font and draws the box with one
// row per entry, no row inverted.
TEST_P(MenuGeometry, MeasuresAndDrawsTheBox)
{
    const GeometryRow &row = GetParam();
    const Menu menu = open_menu(row.names, {}, row.screen, row.width, row.height);
    ASSERT_NE(menu.show, trace::Trace::npos);
    const int font_size = padding(24, row.width, row.height);
    std::vector<std::string> expected = {"SetFont(font(\"DroidSans\"," + std::to_string(font_size) + "), 0x000000)"};
    const std::vector<std::string> lines = handled(menu.outcome.trace, menu.show);
    std::size_t i = 1;
    for (const std::string &name : row.names) {
        ASSERT_LT(i, lines.size());
        expected.push_back(lines[i++]);
        EXPECT_EQ(expected.back().rfind("StringWidth(\"" + name + "\") = ", 0), 0u) << expected.back();
    }
    for (const std::string &name : row.names) {
        ASSERT_LT(i, lines.size());
        expected.push_back(lines[i++]);
        EXPECT_EQ(
            expected.back().rfind("TextRectHeight(" + std::to_string(menu.box.width) + ", \"" + name + "\", 2) = ", 0),
            0u)
            << expected.back();
    }
    for (const std::string &line : box_lines(menu.box, row.names, font_size)) expected.push_back(line);
    EXPECT_EQ(lines, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, MenuGeometry,
    testing::Values(GeometryRow{"TwoReaders", {"Reader", "Other Reader"}, "", 600, 800},
                    GeometryRow{"OneReader", {"Reader"}, "", 600, 800},
                    GeometryRow{
                        "ThreeOnALargerScreen", {"A", "Much longer reader name", "Ünïcode"}, "1072x1448", 1072, 1448},
                    GeometryRow{"AnEmptyName", {"Reader", "", "Last"}, "", 600, 800},
                    GeometryRow{"TwoOnTheLargestScreen", {"Reader", "Other Reader"}, "1404x1872", 1404, 1872},
                    GeometryRow{"TwoOnALandscapeScreen", {"Reader", "Other Reader"}, "1448x1072", 1448, 1072},
                    GeometryRow{"ANameWiderThanThePage", {"Reader", long_name}, "", 600, 800},
                    GeometryRow{"ANameWiderThanTheLargestPage", {long_name, "Reader"}, "1404x1872", 1404, 1872}),
    [](const auto &test) { return std::string(test.param.name); });

// The empty list gives a box 40 wide and 0 high in which nothing can be
// selected or confirmed.
TEST(EmptyMenu, SelectsAndOpensNothing)
{
    const Menu menu = open_menu({}, {"tap 300 400", "key 17", "key 18", "key 10"});
    const std::vector<std::string> drawn = {
        "SetFont(font(\"DroidSans\",24), 0x000000)", "FillArea(280, 400, 40, 0, 0xFFFFFF)",
        "DrawRect(280, 400, 40, 0, 0x000000)", "SetFont(font(\"DroidSans\",24), 0x000000)",
        "PartialUpdate(280, 400, 40, 0)"};
    EXPECT_EQ(handled(menu.outcome.trace, menu.show), drawn);
    const trace::Trace &trace = menu.outcome.trace;
    EXPECT_EQ(trace.calls("InvertArea").size(), 0u);
    EXPECT_EQ(trace.calls("ShowHourglass").size(), 0u);
    EXPECT_EQ(trace.calls("SetFileHandler").size(), 0u);
    EXPECT_EQ(trace.find("SetEventHandler(page_event_handler)"), trace::Trace::npos);
    EXPECT_NE(trace.find("-> menu_event_handler(29, 300, 400)", trace.find("-> menu_event_handler(25, 10, 0)")),
              trace::Trace::npos);
}

struct SelectRow {
    const char *name;
    std::vector<std::string> names;
    // Events after the menu opens; "ROW n" taps the middle of row n, "BOTTOM"
    // presses the box's bottom bound, "EDGE" presses its right bound.
    std::vector<std::string> events;
    int highlighted;    // the row inverted last, 0 for none
    const char *opened; // the application handed the book, or null
};

// Events not named here pass through unchanged and in order. With the top at 340 and rows of 60,
// \"ROW 2\" taps at 340 + 60 + 30 = 430.
std::vector<std::string> place(const std::vector<std::string> &events, const Box &box)
{
    std::vector<std::string> out;
    for (const std::string &event : events) {
        const auto at = [&](const char *kind, int x, int y) {
            out.push_back(std::string(kind) + " " + std::to_string(x) + " " + std::to_string(y));
        };
        if (event.rfind("ROW ", 0) == 0) {
            const int row = std::stoi(event.substr(4));
            at("tap", box.left + 5, box.top + (row - 1) * box.row_height + box.row_height / 2);
        } else if (event.rfind("PRESS ", 0) == 0) {
            const int row = std::stoi(event.substr(6));
            at("press", box.left + 5, box.top + (row - 1) * box.row_height + box.row_height / 2);
        } else if (event.rfind("RELEASE ", 0) == 0) {
            const int row = std::stoi(event.substr(8));
            at("release", box.left + 5, box.top + (row - 1) * box.row_height + box.row_height / 2);
        } else if (event == "BOTTOM") {
            // 300 and 400 are the centre of the default screen, so these words work only there.
            // With two rows the height is even and this is exactly top + height, where dividing by
            // the row height would already give a third row.
            at("press", 300, 400 + box.height / 2);
        } else if (event == "EDGE") {
            at("press", 300 + box.width / 2, box.top + 5);
        } else if (event == "BELOW") {
            // One below the bottom bound and therefore the nearest release outside the box.
            at("release", 300, 400 + box.height / 2 + 1);
        } else {
            out.push_back(event);
        }
    }
    return out;
}

class Selection : public testing::TestWithParam<SelectRow> {};

// Each selection redraws the box and inverts the selected row; the release
// confirms the current selection wherever in the box it lies.
TEST_P(Selection, InvertsTheRowAndOpensTheChosenApplication)
{
    const SelectRow &row = GetParam();
    // First learn the box, then play the events placed in it.
    const Box box = open_menu(row.names, {}).box;
    const Menu menu = open_menu(row.names, place(row.events, box));
    const trace::Trace &trace = menu.outcome.trace;
    const std::vector<trace::Line> inverted = trace.calls("InvertArea");
    if (row.highlighted == 0) {
        EXPECT_TRUE(inverted.empty());
    } else {
        ASSERT_FALSE(inverted.empty());
        const std::size_t last = trace.find(inverted.back().text, menu.show);
        // box_lines has 4 lines plus 2 per entry, so 8 for two entries. The slice covers that
        // redraw before the inversion and the three highlight lines from it on.
        std::vector<std::string> lines = trace.texts(last - box_lines(box, row.names).size(), last + 3);
        std::vector<std::string> expected = box_lines(box, row.names);
        for (const std::string &line : highlight_lines(box, row.highlighted)) expected.push_back(line);
        EXPECT_EQ(lines, expected);
    }
    const std::vector<trace::Line> handed = trace.calls("SetFileHandler");
    if (row.opened == nullptr) {
        // The message is evaluated only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(handed.empty()) << handed.front().text;
        EXPECT_EQ(trace.calls("OpenBook").size(), 0u);
    } else {
        ASSERT_EQ(handed.size(), 1u);
        const std::size_t at = trace.find(handed[0].text);
        // The neighbours are compared by index, so no other call may come between the hourglass,
        // the handler change and the opening.
        EXPECT_EQ(trace[at - 1].text, "ShowHourglass()");
        EXPECT_EQ(handed[0].text, std::string("SetFileHandler(") + book + ", \"" + row.opened + "\")");
        EXPECT_EQ(trace[at + 1].text, std::string("OpenBook(") + book + ", null, 9)");
    }
}

const std::vector<std::string> two = {"Reader", "Other Reader"};
// With three entries, a first step forward (row 1), a first step back (row 3) and a second step
// back (row 2) all end on different rows.
const std::vector<std::string> three = {"One", "Two", "Three"};

INSTANTIATE_TEST_SUITE_P(
    Choices, Selection,
    testing::Values(
        SelectRow{"TapFirstRow", two, {"ROW 1"}, 1, "Reader"},
        SelectRow{"TapSecondRow", two, {"ROW 2"}, 2, "Other Reader"},
        SelectRow{"TapTheRowUnderALongName", {long_name, "Other Reader"}, {"ROW 2"}, 2, "Other Reader"},
        SelectRow{"TapALongName", {"Reader", long_name}, {"ROW 2"}, 2, long_name.c_str()},
        SelectRow{"PressOneReleaseOnAnother", three, {"PRESS 1", "RELEASE 3"}, 1, "One"},
        SelectRow{"ReleaseOutsideOpensNothing", two, {"PRESS 2", "BELOW"}, 2, nullptr},
        SelectRow{"BottomBoundSelectsTheLastRow", two, {"BOTTOM"}, 2, nullptr},
        SelectRow{"RightBoundIsInside", two, {"EDGE"}, 1, nullptr},
        SelectRow{"NextFromNone", three, {"key 17"}, 1, nullptr},
        SelectRow{"PreviousFromNone", three, {"key 18"}, 3, nullptr},
        SelectRow{"NextWrapsToTheFirst", three, {"key 20", "key 25", "key 17", "key 20"}, 1, nullptr},
        SelectRow{"PreviousWrapsToTheLast", three, {"key 17", "key 19"}, 3, nullptr},
        SelectRow{"PreviousSteps", three, {"key 24", "key 24"}, 2, nullptr},
        SelectRow{"ConfirmWithoutSelection", two, {"key 10", "key 23"}, 0, nullptr},
        SelectRow{"ConfirmKeyOpensTheSelection", three, {"key 18", "key 23"}, 3, "Three"},
        SelectRow{
            "SelectionSurvivesLeaving", two, {"key 17", "key 17", "key 99", "key 10", "key 10"}, 2, "Other Reader"}),
    [](const auto &test) { return std::string(test.param.name); });

// The confirm key hands a release at the screen centre to the menu itself.
TEST(ConfirmKey, SendsAReleaseAtTheCentre)
{
    const Menu menu = open_menu(two, {"key 17", "key 10"});
    const trace::Trace &trace = menu.outcome.trace;
    const std::size_t key = trace.find("-> menu_event_handler(25, 10, 0)");
    ASSERT_NE(key, trace::Trace::npos);
    // The key's own handling ends after these two calls; the opening of the book belongs to the
    // release event that follows.
    const std::vector<std::string> expected = {"GetEventHandler() = menu_event_handler",
                                               "SendEvent(menu_event_handler, 29, 300, 400)"};
    EXPECT_EQ(handled(trace, key), expected);
    EXPECT_EQ(trace[key + 3].text, "-> menu_event_handler(29, 300, 400)");
}

// On a second showing the kept selection is not inverted.
TEST(ShowingAgain, InvertsNoRow)
{
    const Menu menu = open_menu(two, {"key 17", "key 99", "key 10"});
    const trace::Trace &trace = menu.outcome.trace;
    // The last argument counts from 0, so 1 asks for the second showing.
    const std::size_t second = page_test::event_line(trace, "menu_event_handler", 23, 1);
    ASSERT_NE(second, trace::Trace::npos);
    for (const std::string &line : handled(trace, second)) EXPECT_EQ(line.rfind("InvertArea", 0), std::string::npos);
}

struct LeaveRow {
    const char *name;
    std::vector<std::string> events;
    bool menu_again; // the release of the same tap opens the menu again
};

class Leaving : public testing::TestWithParam<LeaveRow> {};

// A press outside the box or a key without a role hands control back to the
// page, which redraws itself in full.
TEST_P(Leaving, ReturnsToTheRedrawnPage)
{
    const LeaveRow &row = GetParam();
    const Menu menu = open_menu(two, row.events);
    const trace::Trace &trace = menu.outcome.trace;
    // The search starts at the menu's showing, so an earlier installation of the page's handler is
    // not mistaken for the return.
    const std::size_t back = trace.find("SetEventHandler(page_event_handler)", menu.show);
    ASSERT_NE(back, trace::Trace::npos);
    EXPECT_TRUE(trace[back - 1].event) << "the menu does nothing else when leaving";
    // The page receives a show event right after its handler is installed, and its first calls
    // clear the screen and set the clip to the full 600 by 800.
    EXPECT_EQ(trace[back + 1].text, "-> page_event_handler(23, 0, 0)");
    EXPECT_EQ(trace[back + 2].text, "ClearScreen()");
    EXPECT_EQ(trace[back + 3].text, "SetClip(0, 0, 600, 800)");
    // A second show event for the menu means that the page got the release of the leaving tap and
    // opened the menu once more.
    EXPECT_EQ(page_test::event_line(trace, "menu_event_handler", 23, 1) != trace::Trace::npos, row.menu_again);
}

INSTANTIATE_TEST_SUITE_P(Ways, Leaving,
                         testing::Values(LeaveRow{"KeyWithoutRole", {"key 99"}, false},
                                         LeaveRow{"KeyZero", {"key 0"}, false},
                                         LeaveRow{"PressFarOutside", {"tap 500 700"}, false},
                                         // Above the two-row box yet inside the page's centre square.
                                         LeaveRow{"PressAboveTheBoxInTheCentreSquare", {"tap 300 350"}, true}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
