// The open-with menu: measuring and drawing the box, selecting a row by
// the pointer or the keys, and handing the book to the chosen application.
#include "menu.h"

#include <algorithm>
#include <iterator>

#include "page.h"

MenuStateRecord MenuState;

namespace {

// Lengths written for 600 x 800, drawn at the page's scale (page_scale.h).
int side_padding() { return page::px(40); } // around the widest entry, both sides
int row_padding() { return page::px(20); }  // above and below each entry

// The list never holds more than its table; a damaged count shows nothing
// rather than rows from beyond the table.
int entry_count()
{
    constexpr int capacity = static_cast<int>(std::size(HandlerList.names));
    return std::clamp(HandlerList.count, 0, capacity);
}

void measure_menu()
{
    MenuStateRecord &m = MenuState;
    m.menu_width = m.menu_height = m.row_height = m.text_height = 0;
    SetFont(PageFonts.menu_font, 0);
    for (int i = 0; i < entry_count(); ++i) m.menu_width = std::max(m.menu_width, StringWidth(HandlerList.names[i]));
    // The box stays inside the page's margins, where the page clips what
    // is drawn; an entry wider than that is set on more lines.
    m.menu_width = std::min(m.menu_width + side_padding(), page::inner_width());
    for (int i = 0; i < entry_count(); ++i)
        m.text_height = std::max(m.text_height, TextRectHeight(m.menu_width, HandlerList.names[i], 2));
    m.row_height = m.text_height + row_padding();
    m.menu_height = m.row_height * entry_count();
}

void select_row(int row)
{
    MenuState.selection = row;
    draw_menu();
    highlight_row(row);
}

void select_under(int y)
{
    if (MenuState.row_height <= 0) return; // not measured: nothing to select
    const int row = std::min(1 + (y - menu::top()) / MenuState.row_height, entry_count());
    if (row > 0) select_row(row);
}

void select_next()
{
    if (entry_count() == 0) return;
    const int row = MenuState.selection + 1;
    select_row(row > entry_count() ? 1 : row);
}

void select_previous()
{
    if (entry_count() == 0) return;
    const int row = MenuState.selection - 1;
    select_row(row < 1 ? entry_count() : row);
}

void open_selection()
{
    const int row = MenuState.selection;
    if (row < 1 || row > entry_count()) return;
    ShowHourglass();
    SetFileHandler(BookPath, HandlerList.names[row - 1]);
    OpenBook(BookPath, nullptr, 9);
}

void on_key(int key)
{
    switch (key) {
    case KEY_UP:
    case KEY_RIGHT:
    case KEY_NEXT: select_next(); break;
    case KEY_DOWN:
    case KEY_LEFT:
    case KEY_PREV: select_previous(); break;
    case KEY_OK:
    case KEY_MENU:
        // The centre always lies in the box, so this confirms the selection.
        SendEvent(GetEventHandler(), EVT_POINTERUP, page::width() / 2, page::height() / 2);
        break;
    default: SetEventHandler(page_event_handler); break;
    }
}

} // namespace

namespace menu {

int left() { return page::width() / 2 - MenuState.menu_width / 2; }
int top() { return page::height() / 2 - MenuState.menu_height / 2; }

bool inside(int x, int y)
{
    const int cx = page::width() / 2;
    const int cy = page::height() / 2;
    const int half_width = MenuState.menu_width / 2;
    const int half_height = MenuState.menu_height / 2;
    return x >= cx - half_width && x <= cx + half_width && y >= cy - half_height && y <= cy + half_height;
}

} // namespace menu

void draw_menu()
{
    const MenuStateRecord &m = MenuState;
    const int left = menu::left();
    const int top = menu::top();
    FillArea(left, top, m.menu_width, m.menu_height, 0xFFFFFF);
    DrawRect(left, top, m.menu_width, m.menu_height, 0);
    SetFont(PageFonts.menu_font, 0);
    for (int i = 0; i < entry_count(); ++i) {
        const int row_top = top + i * m.row_height;
        DrawTextRect(left, row_top + (m.row_height - m.text_height) / 2, m.menu_width, m.text_height,
                     HandlerList.names[i], 2);
        DrawLine(left, row_top, left + m.menu_width, row_top, 0);
    }
    PartialUpdate(left, top, m.menu_width, m.menu_height);
}

void highlight_row(int row)
{
    const MenuStateRecord &m = MenuState;
    const int y = menu::top() + (row - 1) * m.row_height;
    InvertArea(menu::left(), y, m.menu_width, m.row_height);
    // Inverted text reads better on e-ink when reduced to two levels.
    DitherArea(menu::left(), y, m.menu_width, m.row_height, 2, 0);
    PartialUpdate(menu::left(), y, m.menu_width, m.row_height);
}

extern "C" int menu_event_handler(int type, int par1, int par2) noexcept
{
    // The menu draws over a composed page; before that there is no screen.
    if (screen == nullptr) return 0;
    switch (type) {
    case EVT_SHOW:
        measure_menu();
        draw_menu(); // no row inverted, whatever the selection
        break;
    case EVT_POINTERDOWN:
        if (menu::inside(par1, par2))
            select_under(par2);
        else
            SetEventHandler(page_event_handler);
        break;
    case EVT_POINTERUP:
        if (menu::inside(par1, par2)) open_selection();
        break;
    case EVT_KEY: on_key(par1); break;
    default: break;
    }
    return 0;
}
