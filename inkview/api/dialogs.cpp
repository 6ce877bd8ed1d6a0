// The message box and the busy sign, drawn with the library's own drawing
// and text routines. The program's clip is set aside while they draw and
// put back afterwards, so a program that clipped its page still gets a
// whole message box.
#include "api/dialogs.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "device/device.h"
#include "text/layout.h"

namespace inkview {

namespace {

// Keeps the program's clip while the device draws over everything.
class WholeScreen {
public:
    explicit WholeScreen(Screen &screen) : screen_(screen), saved_(screen.clip()) { screen.reset_clip(); }
    ~WholeScreen() { screen_.set_clip(saved_.x0, saved_.y0, saved_.width(), saved_.height()); }
    WholeScreen(const WholeScreen &) = delete;
    WholeScreen &operator=(const WholeScreen &) = delete;

private:
    Screen &screen_;
    Box saved_;
};

// The device's message icons: 1 information, 2 question, 3 warning,
// 4 error, each a black disc with a white mark; other numbers have none.
const char *icon_mark(int icon)
{
    switch (icon) {
    case 1: return "i";
    case 2: return "?";
    case 3:
    case 4: return "!";
    default: return nullptr;
    }
}

constexpr int icon_radius = 16;
constexpr int icon_space = 2 * icon_radius + 16;

void draw_icon(Screen &screen, InkFont &font, const char *mark, int centre_x, int centre_y)
{
    for (int dy = -icon_radius; dy <= icon_radius; ++dy) {
        int half = 0;
        while ((half + 1) * (half + 1) + dy * dy <= icon_radius * icon_radius) ++half;
        screen.fill(centre_x - half, centre_y + dy, 2 * half + 1, 1, 0x00);
    }
    draw_text(screen, font, 0xFF, centre_x - icon_radius, centre_y - font.line_height / 2, 2 * icon_radius,
              font.line_height, mark, text_centre);
}

void draw_box(Screen &screen, int icon, const std::string &title, const std::string &text)
{
    InkFont *font = device().dialog_font();
    const char *mark = font ? icon_mark(icon) : nullptr;
    const int width = std::max(120, std::min(screen.width() - 20, screen.width() * 3 / 4));
    const int indent = mark ? icon_space : 0;
    const int inner = width - 40 - indent;
    const int bar = font ? font->line_height + 16 : 24;
    const int lowest = std::max(font ? font->line_height : 0, mark ? 2 * icon_radius + 1 : 0);
    const int body = font ? std::max(text_height(*font, text, inner, text_centre), lowest) : 0;
    const int height = bar + body + 32;
    const int x = (screen.width() - width) / 2, y = (screen.height() - height) / 2;
    screen.fill(x, y, width, height, 0xFF);
    screen.outline(x, y, width, height, 0x00);
    screen.outline(x + 1, y + 1, width - 2, height - 2, 0x00);
    screen.fill(x, y, width, bar, 0x00);
    if (font) {
        draw_text(screen, *font, 0xFF, x + 20, y + 8, width - 40, font->line_height, title, text_centre);
        const int text_top = y + bar + 16 + (body - text_height(*font, text, inner, text_centre)) / 2;
        draw_text(screen, *font, 0x00, x + 20 + indent, text_top, inner, body, text, text_centre);
        if (mark) draw_icon(screen, *font, mark, x + 20 + icon_radius, y + bar + 16 + body / 2);
    }
    device().update(x, y, width, height);
}

} // namespace

void show_message(int icon, const char *title, const char *text, int timeout)
{
    const std::string title_text = title ? title : "", body_text = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", title_text.c_str(), body_text.c_str());
    std::fflush(stderr);
    {
        WholeScreen whole(device().screen());
        draw_box(device().screen(), icon, title_text, body_text);
    }
    device().input().wait_for_tap(timeout);
}

void show_hourglass()
{
    Screen &screen = device().screen();
    WholeScreen whole(screen);
    const int w = 60, h = 80;
    const int x = (screen.width() - w) / 2, y = (screen.height() - h) / 2;
    screen.fill(x, y, w, h, 0xFF);
    screen.outline(x, y, w, h, 0x00);
    screen.fill(x + 10, y + 8, w - 20, 4, 0x00);      // top plate
    screen.fill(x + 10, y + h - 12, w - 20, 4, 0x00); // bottom plate
    for (int row = 0; row < 28; ++row) {              // the two glass bulbs
        const int half = 18 - row * 16 / 28;
        screen.line(x + w / 2 - half, y + 12 + row, x + w / 2 + half, y + 12 + row, row < 10 ? 0xFF : 0x80);
        screen.plot(x + w / 2 - half, y + 12 + row, 0x00);
        screen.plot(x + w / 2 + half, y + 12 + row, 0x00);
        screen.line(x + w / 2 - half, y + h - 13 - row, x + w / 2 + half, y + h - 13 - row, row < 12 ? 0x40 : 0xFF);
        screen.plot(x + w / 2 - half, y + h - 13 - row, 0x00);
        screen.plot(x + w / 2 + half, y + h - 13 - row, 0x00);
    }
    device().update(x, y, w, h);
}

} // namespace inkview
