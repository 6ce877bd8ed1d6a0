// The page's event handler: composition on the first event, repaint,
// scrolling by drags and keys, the open-with menu from the centre or its
// keys, and the end of the program from the close corner or any other key.
#include <cstdint>
#include <initializer_list>

#include "page.h"

std::int32_t drag_anchor_y;

namespace {

// Lengths written for 600 x 800, drawn at the page's scale (page_scale.h).
// A move must reach the threshold from the anchor before the content
// follows, so that the slow e-ink display is not refreshed for every
// pixel; a scroll key moves the content by one step.
int drag_threshold() { return page::px(40); }
int scroll_step() { return page::px(40); }

// The close corner is a square of this side at the top left; presses at x
// and y below it end the program.
int corner_side() { return page::px(50); }
// The centre square reaches this far from the screen's centre.
int centre_reach() { return page::px(50); }

bool in_close_corner(int x, int y) { return x < corner_side() && y < corner_side(); }
bool outside_corner_band(int x, int y) { return x >= corner_side() && y >= corner_side(); }

bool in_centre_square(int x, int y)
{
    const int cx = page::width() / 2;
    const int cy = page::height() / 2;
    const int reach = centre_reach();
    return x >= cx - reach && x <= cx + reach && y >= cy - reach && y <= cy + reach;
}

void refresh_inner() { PartialUpdate(page::margin_x(), page::margin_y(), page::inner_width(), page::inner_height()); }

void on_move(int y)
{
    const std::int64_t distance = std::int64_t{y} - drag_anchor_y;
    const std::int64_t threshold = drag_threshold();
    if (distance > -threshold && distance < threshold) return;
    if (y <= 0 || y >= page::height()) return;
    ClearScreen();
    draw_content(drag_anchor_y - y);
    // Two levels show quickly on e-ink while the content is moving.
    DitherArea(page::margin_x(), PageLayout.ornament_top_y, page::inner_width(), PageLayout.content_height, 2, 0);
    refresh_inner();
    drag_anchor_y = y;
}

void on_press(int x, int y)
{
    if (outside_corner_band(x, y))
        drag_anchor_y = y;
    else if (in_close_corner(x, y))
        CloseApp();
}

void on_release(int x, int y)
{
    if (outside_corner_band(x, y)) {
        ClearScreen();
        draw_content(0);
        refresh_inner();
    }
    if (in_centre_square(x, y)) SetEventHandler(menu_event_handler);
}

// A scroll key is played as a drag of one step from the middle of the
// screen, handed to whichever handler is active.
void scroll_by_key(int step)
{
    const int w = page::width();
    const int h = page::height();
    drag_anchor_y = h / 2;
    SendEvent(GetEventHandler(), EVT_POINTERMOVE, w, h / 2 + step);
    SendEvent(GetEventHandler(), EVT_POINTERUP, w, h / 2);
}

void on_key(int key)
{
    switch (key) {
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_PREV: scroll_by_key(scroll_step()); break;
    case KEY_UP:
    case KEY_RIGHT:
    case KEY_NEXT: scroll_by_key(-scroll_step()); break;
    case KEY_OK:
    case KEY_MENU: SetEventHandler(menu_event_handler); break;
    default: CloseApp(); break;
    }
}

} // namespace

extern "C" int page_event_handler(int type, int par1, int par2) noexcept
{
    if (type == EVT_INIT) {
        // A repeated initialisation composes afresh; the earlier faces go.
        page::close_fonts();
        compose_page();
        return 0;
    }
    if (type == EVT_EXIT) {
        page::close_fonts();
        return 0;
    }
    // Nothing can be drawn or measured before the page is composed.
    if (screen == nullptr) return 0;
    switch (type) {
    case EVT_SHOW:
        redraw_page();
        PartialUpdate(0, 0, page::width(), page::height());
        break;
    case EVT_POINTERMOVE: on_move(par2); break;
    case EVT_POINTERDOWN: on_press(par1, par2); break;
    case EVT_POINTERUP: on_release(par1, par2); break;
    case EVT_KEY: on_key(par1); break;
    default: break;
    }
    return 0;
}
