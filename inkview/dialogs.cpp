// The message box and the busy sign, drawn with the library's own drawing
// and text routines. The program's clip is set aside while they draw and
// put back afterwards, so a program that clipped its page still gets a
// whole message box.
#include "dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend.h"
#include "screen.h"
#include "text.h"

namespace inkview {

namespace {

// Opened once, on the first message. A null result is kept too, and draw_box then draws the box
// without text.
InkFont *dialog_font()
{
    static InkFont *font = open_font("DejaVu Sans", 20, 1);
    return font;
}

// Keeps the program's clip while the device draws over everything.
class WholeScreen {
public:
    // saved_ is copied in the initialiser list, before the body resets the clip; the other way
    // round the program's clip would be lost.
    explicit WholeScreen(Screen &screen) : screen_(screen), saved_(screen.clip()) { screen.reset_clip(); }
    ~WholeScreen() { screen_.set_clip(saved_.x0, saved_.y0, saved_.width(), saved_.height()); }
    WholeScreen(const WholeScreen &) = delete;
    WholeScreen &operator=(const WholeScreen &) = delete;

private:
    Screen &screen_;
    Box saved_;
};

// The buffer must be copied to the display before the front end presents it, and only the box left
// after cutting is presented.
void refresh(Screen &screen, long long x, long long y, long long w, long long h)
{
    const Box box = screen.update(x, y, w, h);
    frontend().present(screen, box);
}

void draw_box(Screen &screen, const std::string &title, const std::string &text)
{
    InkFont *font = dialog_font();
    // Three quarters of the screen, with at least 10 pixels free on either side, but never below
    // 60. A screen 600 wide gives min(580, 450) = 450, and 410 for the text.
    const int width = std::max(60, std::min(screen.width() - 20, screen.width() * 3 / 4));
    const int inner = width - 40;
    const int bar = font ? font->line_height + 16 : 24;
    // Empty text still gets the height of one line.
    const int body = font ? std::max(text_height(*font, text, inner, text_centre), font->line_height) : 0;
    // The 32 is 16 above and 16 below the body. With a line height of 24, the bar is 40 and a
    // one-line message makes a box 96 high.
    const int height = bar + body + 32;
    const int x = (screen.width() - width) / 2, y = (screen.height() - height) / 2;
    screen.fill(x, y, width, height, 0xFF);
    screen.outline(x, y, width, height, 0x00);
    screen.outline(x + 1, y + 1, width - 2, height - 2, 0x00);
    // Drawn after the frame and before the title, which is white and needs the black bar beneath
    // it.
    screen.fill(x, y, width, bar, 0x00);
    if (font) {
        draw_text(screen, *font, 0xFF, x + 20, y + 8, inner, font->line_height, title, text_centre);
        draw_text(screen, *font, 0x00, x + 20, y + bar + 16, inner, body, text, text_centre);
    }
    refresh(screen, x, y, width, height);
}

} // namespace

void show_message(int, const char *title, const char *text, int timeout)
{
    const std::string title_text = title ? title : "", body_text = text ? text : "";
    // Goes to standard error before any drawing, so the text can be read there even when no font
    // opens.
    std::fprintf(stderr, "%s: %s\n", title_text.c_str(), body_text.c_str());
    std::fflush(stderr);
    Screen &device = screen();
    {
        // The inner scope ends before hold_message, so the program's clip is already back while
        // the message is held.
        WholeScreen whole(device);
        draw_box(device, title_text, body_text);
    }
    frontend().hold_message(timeout);
}

void show_hourglass()
{
    Screen &device = screen();
    WholeScreen whole(device);
    const int w = 60, h = 80;
    const int x = (device.width() - w) / 2, y = (device.height() - h) / 2;
    device.fill(x, y, w, h, 0xFF);
    device.outline(x, y, w, h, 0x00);
    device.fill(x + 10, y + 8, w - 20, 4, 0x00);          // top plate
    device.fill(x + 10, y + h - 12, w - 20, 4, 0x00);     // bottom plate
    for (int row = 0; row < 28; ++row) {                  // the two glass bulbs
        // The half width shrinks from 18 at row 0 to 3 at row 27 (27 * 16 / 28 = 15), so each bulb
        // narrows from 37 pixels to 7. The upper one runs down from y + 12 to y + 39 and the lower
        // one up from y + 67 to y + 40, meeting in the middle.
        const int half = 18 - row * 16 / 28;
        device.line(x + w / 2 - half, y + 12 + row, x + w / 2 + half, y + 12 + row, row < 10 ? 0xFF : 0x80);
        // The black edge pixels follow the line because the line covers both its ends and would
        // paint over them.
        device.plot(x + w / 2 - half, y + 12 + row, 0x00);
        device.plot(x + w / 2 + half, y + 12 + row, 0x00);
        device.line(x + w / 2 - half, y + h - 13 - row, x + w / 2 + half, y + h - 13 - row, row < 12 ? 0x40 : 0xFF);
        device.plot(x + w / 2 - half, y + h - 13 - row, 0x00);
        device.plot(x + w / 2 + half, y + h - 13 - row, 0x00);
    }
    // Returns without holding, so the sign stays on the display until a later update replaces it.
    refresh(device, x, y, w, h);
}

} // namespace inkview
