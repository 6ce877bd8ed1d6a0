// Program-wide records of bookinfo. Everything here is static storage,
// zero-filled at start, filled during loading and read by the page, its
// event handler and the open-with menu.
#pragma once

#include <cstdint>

#include "inkview.h"

// --- loading -------------------------------------------------------------

extern char BookPath[1024];

struct HandlerListRecord {
    char names[50][128];
    int count;
};
extern HandlerListRecord HandlerList;

extern const ibitmap *BookCover;

// --- metadata ------------------------------------------------------------

struct BookMetadataRecord {
    char title[1024];
    char authors[2048];
    char translators[1024];
    char illustrators[1024];
    char language[1024];
    char publisher[1024];
    char rights[1024];
    char source[1024];
    char description[20480]; // raw description, later the storage of InfoBlock
    char date[1024];
    char subjects[1024];
    char series[1024];
    char series_index[1024];
    char isbn[1024];
};
extern BookMetadataRecord BookMetadata;

extern char DescriptionText[20480];

// --- page ----------------------------------------------------------------

struct PageFontsRecord {
    InkFont *title_large_font;
    InkFont *title_small_font;
    InkFont *authors_font;
    InkFont *details_font;
    InkFont *description_font;
    InkFont *menu_font;
};
extern PageFontsRecord PageFonts;

struct PageLayoutRecord {
    std::int32_t ornament_top_y;
    std::int32_t title_y, title_height;
    std::int32_t authors_y, authors_height;
    std::int32_t details_y, details_height;
    std::int32_t cover_y;
    std::int32_t description_y, description_height;
    std::int32_t content_height;
};
extern PageLayoutRecord PageLayout;

extern InkCanvas *screen;

// InfoBlock lives in the storage of BookMetadata.description.
inline char (&InfoBlock)[20480] = BookMetadata.description;

// Built-in artwork, depth 2, as drawn for 600 x 800 (generated from art/;
// page_art.h has the sets of other screens and languages).
extern const ibitmap &frame_top;
extern const ibitmap &frame_side;
extern const ibitmap &ornament_top;
extern const ibitmap &ornament_middle;
extern const ibitmap &ornament_lower;
extern const ibitmap &placeholder_cover;

// --- operations ----------------------------------------------------------

// C linkage keeps the handlers' plain names, which the host library's trace
// finds in the dynamic symbol table (the program is built with exports).
extern "C" int page_event_handler(int type, int par1, int par2) noexcept;
extern "C" int menu_event_handler(int type, int par1, int par2) noexcept;

void compose_page();
void redraw_page();
void draw_content(int offset);
void draw_menu();
void highlight_row(int row);
