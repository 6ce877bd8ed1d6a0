// The information page: the fonts, the labelled detail block, one
// measurement of every block, the vertical layout, and the drawing of the
// frame and of the content at a scroll offset.
#include "page.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>

#include "accessibility_lines.h"
#include "fixed_text.h"
#include "frame.h"
#include "languages.h"
#include "page_art.h"
#include "page_words.h"

PageFontsRecord PageFonts;
PageLayoutRecord PageLayout;
InkCanvas *screen;

namespace {

struct FontRow {
    InkFont *PageFontsRecord::*member;
    const char *name;
    int size;
};

// The page's fonts: opened in this order when the page is composed, and
// closed in the same one.
constexpr FontRow font_rows[] = {
    {&PageFontsRecord::title_large_font, "Menuetscript", 64},
    {&PageFontsRecord::title_small_font, "Menuetscript", 44},
    {&PageFontsRecord::authors_font, "LiberationSerif", 30},
    {&PageFontsRecord::details_font, "LiberationSerif", 18},
    {&PageFontsRecord::description_font, "LiberationSerif", 24},
    {&PageFontsRecord::menu_font, "DroidSans", 24},
};

struct DetailRow {
    char (BookMetadataRecord::*field)[1024];
    const char *page::DetailLabels::*label;
};

// Each line reads "<label> : <field>\n".
constexpr DetailRow detail_rows[] = {
    {&BookMetadataRecord::series, &page::DetailLabels::series},
    {&BookMetadataRecord::series_index, &page::DetailLabels::series_index},
    {&BookMetadataRecord::translators, &page::DetailLabels::translators},
    {&BookMetadataRecord::illustrators, &page::DetailLabels::illustrators},
    {&BookMetadataRecord::publisher, &page::DetailLabels::publisher},
    {&BookMetadataRecord::date, &page::DetailLabels::date},
    {&BookMetadataRecord::rights, &page::DetailLabels::rights},
    {&BookMetadataRecord::source, &page::DetailLabels::source},
    {&BookMetadataRecord::subjects, &page::DetailLabels::subjects},
    {&BookMetadataRecord::isbn, &page::DetailLabels::isbn},
    {&BookMetadataRecord::language, &page::DetailLabels::language},
};

// The page's language; chosen once, with the labels.
const page::Language *page_language = &page::languages[0];

// The book's cover; the placeholder (which loading takes when the book has
// none) is drawn for the page's scale and speaks the page's language.
const ibitmap &cover()
{
    const ibitmap *book_cover = BookCover ? BookCover : &placeholder_cover;
    return book_cover == &placeholder_cover ? *page::artwork().placeholder : *book_cover;
}

// Loading fetched the cover shrunk into the 120 x 160 box before the page
// knew its screen; on a larger screen the box grows with the page, and a
// book that has a cover has it fetched again into the larger box.
void fetch_scaled_cover()
{
    if (page::scale() == 1 || BookCover == nullptr || BookCover == &placeholder_cover) return;
    if (const ibitmap *larger = GetBookCover(BookPath, page::px(120), page::px(160))) BookCover = larger;
}

// Scrolling has no bounds, but positions must stay representable: the
// content's top is kept within this distance of the screen, far beyond
// any real drag, so that every stored y and every y drawn fits an int.
constexpr std::int64_t scroll_reach = 1 << 29;

int bounded_offset(int offset)
{
    const std::int64_t top = std::int64_t{PageLayout.ornament_top_y} - offset;
    const std::int64_t kept = std::clamp(top, -scroll_reach, scroll_reach);
    return static_cast<int>(PageLayout.ornament_top_y - kept);
}

int measure(InkFont *font, int width, const char *text, int flags)
{
    SetFont(font, 0);
    return TextRectHeight(width, text, flags);
}

void open_fonts()
{
    for (const FontRow &row : font_rows) PageFonts.*row.member = OpenFont(row.name, page::px(row.size), 1);
}

} // namespace

void page::close_fonts()
{
    for (const FontRow &row : font_rows) {
        if (PageFonts.*row.member != nullptr) CloseFont(PageFonts.*row.member);
        PageFonts.*row.member = nullptr;
    }
}

namespace {

const page::Language &configured_language()
{
    return page::language_for(ReadString(GetGlobalConfig(), "language", "en"));
}

void measure_and_lay_out()
{
    const int cover_height = cover().height;
    const page::PageArtwork &art = page::artwork();
    PageLayoutRecord &l = PageLayout;
    l.title_height = measure(page::title_font(), page::inner_width(), BookMetadata.title, 2);
    l.authors_height = measure(PageFonts.authors_font, page::inner_width(), page::authors_line(), 2);
    const int details_text = measure(PageFonts.details_font, page::details_width(cover().width), InfoBlock, 1);
    l.details_height = std::max(details_text, cover_height);
    l.description_height = measure(PageFonts.description_font, page::inner_width(), DescriptionText, 8);

    l.ornament_top_y = page::margin_y();
    l.title_y = l.ornament_top_y + art.ornament_top->height;
    l.authors_y = l.title_y + l.title_height;
    l.details_y = l.authors_y + l.authors_height + art.ornament_middle->height;
    l.cover_y = l.details_y;
    if (l.details_height > cover_height) l.cover_y += (l.details_height - cover_height) / 2;
    l.description_y = l.details_y + l.details_height + art.ornament_lower->height;
    l.content_height = art.ornament_top->height + l.title_height + l.authors_height + art.ornament_middle->height +
                       l.details_height + art.ornament_lower->height + l.description_height;
}

// x of a vignette centred on the screen.
int centred(const ibitmap &art) { return page::width() / 2 - art.width / 2; }

} // namespace

namespace page {

InkFont *title_font()
{
    return character_count(BookMetadata.title) < long_title_characters ? PageFonts.title_large_font
                                                                       : PageFonts.title_small_font;
}

void compose_info_block(const Language &language, const MeasureText &measure_text)
{
    InfoBlock[0] = '\0';
    for (const DetailRow &row : detail_rows) {
        const std::span<const char> field = BookMetadata.*row.field;
        if (text::empty(field)) continue;
        text::append(InfoBlock, language.labels.*row.label);
        text::append(InfoBlock, " : ");
        text::append(InfoBlock, std::string_view(field.data(), text::length(field)));
        text::append(InfoBlock, "\n");
    }
    append_accessibility_lines(InfoBlock, language, measure_text);
}

} // namespace page

void compose_page()
{
    screen = GetCanvas();
    open_fonts();
    page_language = &configured_language();
    page::choose_artwork(page::width(), page::height(), std::size_t(page_language - page::languages));
    fetch_scaled_cover();
    page::compose_info_block(*page_language, [width = page::details_width(cover().width)](const char *text) {
        return measure(PageFonts.details_font, width, text, 1);
    });
    page::compose_authors_line(PageFonts.authors_font, page::inner_width());
    measure_and_lay_out();
    redraw_page();
    FullUpdate();
}

void redraw_page()
{
    const int w = page::width();
    const int h = page::height();
    ClearScreen();
    SetClip(0, 0, w, h);
    page::draw_frame(w, h);
    SetClip(page::margin_x(), page::margin_y(), page::inner_width(), page::inner_height());
    draw_content(0);
}

void draw_content(int offset)
{
    const int d = bounded_offset(offset);
    const int x = page::margin_x();
    PageLayoutRecord &l = PageLayout;
    const ibitmap &book_cover = cover();
    const page::PageArtwork &art = page::artwork();

    DrawBitmap(centred(*art.ornament_top), l.ornament_top_y - d, art.ornament_top);
    SetFont(page::title_font(), 0);
    DrawTextRect(x, l.title_y - d, page::inner_width(), l.title_height, BookMetadata.title, 2);
    SetFont(PageFonts.authors_font, 0);
    DrawTextRect(x, l.authors_y - d, page::inner_width(), l.authors_height, page::authors_line(), 2);
    DrawBitmap(centred(*art.ornament_middle), l.authors_y - d + l.authors_height, art.ornament_middle);

    SetFont(PageFonts.details_font, 0);
    DrawBitmap(x, l.cover_y - d, &book_cover);
    DrawTextRect(page::details_x(book_cover.width), l.details_y - d, page::details_width(book_cover.width),
                 l.details_height, InfoBlock, 1);
    DrawBitmap(centred(*art.ornament_lower), l.details_y - d + l.details_height, art.ornament_lower);

    SetFont(PageFonts.description_font, 0);
    DrawTextRect(x, l.description_y - d, page::inner_width(), l.description_height, DescriptionText, 8);

    for (std::int32_t *y : {&l.ornament_top_y, &l.title_y, &l.authors_y, &l.cover_y, &l.details_y, &l.description_y})
        *y -= d;
}
