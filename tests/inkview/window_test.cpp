// The window back end: its code in-process under SDL's dummy video driver,
// where pushed SDL events must come out as device events, and the plugin
// as a whole in child processes under SDL's dummy driver and under Xvfb,
// where a scripted run must give the same picture as the headless device.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "display/screen.h"
#include "frontends/window/sdl_window.h"
#include "inkview_run.h"

namespace {

// The name of a row is streamed into both checks, so a failure tells which key broke.
TEST(WindowKeys, KeysMapToDeviceCodes)
{
    struct Row {
        const char *name;
        int sdl_key;
        bool mapped;
        // Compared only when mapped is true; the 0 in the unmapped rows is a filler.
        int code;
    };
    // Escape and q come out as their own SDL key values, 27 and 'q', while Shift and F5 must be
    // refused.
    const Row rows[] = {
        {"up", SDLK_UP, true, KEY_UP},
        {"down", SDLK_DOWN, true, KEY_DOWN},
        {"left", SDLK_LEFT, true, KEY_LEFT},
        {"right", SDLK_RIGHT, true, KEY_RIGHT},
        {"page_up", SDLK_PAGEUP, true, KEY_PREV},
        {"page_down", SDLK_PAGEDOWN, true, KEY_NEXT},
        {"enter", SDLK_RETURN, true, KEY_OK},
        {"keypad_enter", SDLK_KP_ENTER, true, KEY_OK},
        {"menu", SDLK_MENU, true, KEY_MENU},
        {"f1", SDLK_F1, true, KEY_MENU},
        {"escape_has_no_role", SDLK_ESCAPE, true, 27},
        {"letter", SDLK_q, true, 'q'},
        {"shift_gives_nothing", SDLK_LSHIFT, false, 0},
        {"f5_gives_nothing", SDLK_F5, false, 0},
    };
    for (const Row &row : rows) {
        // No row expects -1, so a call that returns true without setting the code fails the
        // comparison below.
        int code = -1;
        EXPECT_EQ(inkview::window::device_key_code(row.sdl_key, code), row.mapped) << row.name;
        if (row.mapped) {
            EXPECT_EQ(code, row.code) << row.name;
        }
    }
}

// SDL copies the event into its queue, so the local one may go out of scope at once. The window
// must be open first, since that is what starts SDL here.
void push_button(Uint32 type, int x, int y)
{
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    SDL_PushEvent(&event);
}

// The button state in the event stays zero, so a drag can be told from a plain move only by the
// button events pushed before it.
void push_motion(int x, int y)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    SDL_PushEvent(&event);
}

void push_key(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
}

// Gives type, par1 and par2 as one string, such as "30 10 20", so that a whole sequence can be
// compared and printed at once. An end carries no numbers.
std::string describe(const inkview::Input &input)
{
    if (input.kind == inkview::Input::Kind::end) return "end";
    return std::to_string(input.type) + " " + std::to_string(input.par1) + " " + std::to_string(input.par2);
}

inkview::Window open_window(const inkview::Screen &screen)
{
    // SDL reads this variable when its video part starts, so it must be set before the open call.
    // The final 1 replaces a value inherited from the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    inkview::Window window;
    std::string error;
    // An ASSERT cannot be used in a function that returns a value, so a failed open is recorded
    // and the window returned all the same. Callers therefore assert the member they need before
    // using it.
    if (!inkview::window::open(screen.width(), screen.height(), window, error)) ADD_FAILURE() << error;
    return window;
}

// The press at (10, 20) must give type 30, the move while pressed 31 and the release 29, each with
// its own position. Shift gives nothing and the Down key gives "25 18 0".
TEST(WindowInput, MouseAndKeysBecomeDeviceEvents)
{
    const inkview::Screen screen(600, 800);
    inkview::Window window = open_window(screen);
    ASSERT_TRUE(window.input);
    push_motion(1, 1); // not pressed: no event
    push_button(SDL_MOUSEBUTTONDOWN, 10, 20);
    push_motion(15, 60);
    push_button(SDL_MOUSEBUTTONUP, 15, 70);
    push_motion(2, 2); // released again: no event
    push_key(SDLK_LSHIFT);
    push_key(SDLK_DOWN);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    std::vector<std::string> events;
    // Five results are expected; the bound stops the loop if no end comes, and the longer list
    // then fails the comparison.
    for (int i = 0; i < 10; ++i) {
        events.push_back(describe(window.input->next()));
        if (events.back() == "end") break;
    }
    EXPECT_EQ(events, (std::vector<std::string>{"30 10 20", "31 15 60", "29 15 70", "25 18 0", "end"}));
}

TEST(WindowInput, TheWindowShowsTheDisplayNotTheBuffer)
{
    inkview::Screen screen(600, 800);
    inkview::Window window = open_window(screen);
    ASSERT_TRUE(window.display);
    screen.fill(10, 20, 30, 40, 0x00);
    // The update comes before the second fill, so the display holds the first rectangle and not
    // the second.
    window.display->present(screen, screen.update(0, 0, screen.width(), screen.height()));
    screen.fill(100, 100, 50, 50, 0x80); // in the buffer only
    std::vector<std::uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(inkview::window::shown_pixels(*window.display, shown, width, height));
    ASSERT_EQ(width, screen.width());
    ASSERT_EQ(height, screen.height());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), screen.display().begin()));
    // Pixels are stored row by row, so (15, 25) is at 25 * 600 + 15 = 15015, inside the first
    // rectangle.
    EXPECT_EQ(shown[static_cast<std::size_t>(25 * width + 15)], 0x00);
    // The pixel (120, 120) lies in the second rectangle, which was never updated: it must still be
    // 0xFF although the buffer holds 0x80.
    EXPECT_EQ(shown[static_cast<std::size_t>(120 * width + 120)], 0xFF);
}

// Each refresh uploads only its box: what earlier ones showed stays, and
// a box that reaches past the screen is cut to it.
TEST(WindowInput, PartialUpdatesKeepTheWholeDisplayShown)
{
    inkview::Screen screen(600, 800);
    inkview::Window window = open_window(screen);
    ASSERT_TRUE(window.display);
    screen.fill(0, 0, 600, 800, 0x40);
    window.display->present(screen, screen.update(0, 0, screen.width(), screen.height()));
    screen.fill(10, 20, 30, 40, 0x00);
    window.display->present(screen, screen.update(10, 20, 30, 40));
    screen.fill(550, 750, 50, 50, 0xC0);
    // The box would end at (900, 1100) and is cut to the 100 x 100 pixels from (500, 700) to the
    // corner.
    window.display->present(screen, screen.update(500, 700, 400, 400));
    std::vector<std::uint8_t> shown;
    int width = 0, height = 0;
    ASSERT_TRUE(inkview::window::shown_pixels(*window.display, shown, width, height));
    ASSERT_EQ(width, screen.width());
    ASSERT_EQ(height, screen.height());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), screen.display().begin()));
    EXPECT_EQ(shown[static_cast<std::size_t>(25 * width + 15)], 0x00);
    // This pixel lies outside both later boxes, so 0x40 shows that the first upload survived them.
    EXPECT_EQ(shown[static_cast<std::size_t>(300 * width + 300)], 0x40);
    // The last pixel of the picture, index 479999, which an error of one in the cutting would
    // miss.
    EXPECT_EQ(shown[static_cast<std::size_t>(799 * width + 599)], 0xC0);
}

// SDL's queue carries over from one wait to the next, so the order of the pushes and calls
// matters. The first wait must use up both the q and the tap, or the later steps would meet them.
TEST(WindowInput, MessageBoxReturnsOnATapOrAfterItsTimeout)
{
    const inkview::Screen screen(600, 800);
    inkview::Window window = open_window(screen);
    ASSERT_TRUE(window.input);
    push_key(SDLK_q);                         // keys do not end a message
    push_button(SDL_MOUSEBUTTONUP, 300, 400); // a tap does
    window.input->wait_for_tap(600000);       // would wait ten minutes untapped
    window.input->wait_for_tap(1);            // nothing pushed: the timeout ends it
    // With nothing queued, a zero or negative timeout has to return too; a call that took it as no
    // limit would hang the test.
    window.input->wait_for_tap(0);
    window.input->wait_for_tap(-5);
    push_key(SDLK_DOWN);
    EXPECT_EQ(describe(window.input->next()), "25 18 0") << "input after the message still arrives";
}

struct WindowRun {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must be unique.
    const char *name;
    bool xvfb;
};

class WindowRuns : public testing::TestWithParam<WindowRun> {};

TEST_P(WindowRuns, ScriptedRunMatchesTheHeadlessPicture)
{
    const char *const xvfb_run = "/usr/bin/xvfb-run";
    if (GetParam().xvfb && access(xvfb_run, X_OK) != 0) GTEST_SKIP() << "SKIPPED: xvfb-run not installed";
    const auto headless = inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "key 102\n", true, {}});
    // Same program, argument and input as the headless run; only the environment differs.
    inkview_test::RunRequest request{INKVIEW_PROBE, {"picture"}, "key 102\n", true, {{"INKVIEW_WINDOW", "1"}}};
    if (GetParam().xvfb) {
        request.program = xvfb_run;
        // The probe and its argument move behind the options of xvfb-run, because this assignment
        // replaces the whole list. With -a a free display number is picked, so runs side by side
        // do not collide.
        request.arguments = {"-a", "-s", "-screen 0 800x1000x24", INKVIEW_PROBE, "picture"};
        request.environment.push_back({"SDL_VIDEODRIVER", "x11"});
    } else {
        request.environment.push_back({"SDL_VIDEODRIVER", "dummy"});
    }
    const auto windowed = inkview_test::run_program(request);
    ASSERT_EQ(windowed.status, 0) << windowed.errors;
    EXPECT_EQ(windowed.output, headless.output);
    // Checked first, because two snapshots that were both empty would compare equal.
    ASSERT_TRUE(windowed.snapshot_written);
    EXPECT_EQ(windowed.snapshot.pixels, headless.snapshot.pixels);
}

INSTANTIATE_TEST_SUITE_P(Window, WindowRuns, testing::Values(WindowRun{"dummy_driver", false}, WindowRun{"xvfb", true}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
