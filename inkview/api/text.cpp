// The public font and text functions. Handles are checked against the
// fonts that are open, so a closed or foreign handle is ignored instead of
// read.
#include "inkview.h"

#include <cstdio>
#include <string>

#include "support/guard.h"
#include "device/device.h"
#include "services/services.h"
#include "helpers/gray.h"
#include "text/layout.h"
#include "trace/trace.h"

using inkview::guarded;
using inkview::trace::Colour;

namespace {

inkview::TextState &text_state() { return inkview::device().text(); }

InkFont *current_font()
{
    InkFont *font = text_state().font;
    return inkview::device().fonts().is_open(font) ? font : nullptr;
}

// Building a string_view from a null pointer is undefined, so null text becomes an empty view
// here.
std::string_view view_of(const char *text) { return text ? std::string_view(text) : std::string_view(); }

// Running text is hyphenated in the device's language (the configuration's
// "language"), English when none is set.
const inkview::Hyphenator *hyphenator_for(int flags)
{
    if (!(flags & inkview::text_running)) return nullptr;
    InkConfig *config = inkview::services::global_config(inkview::device().services());
    const auto language = inkview::services::read_string(config, "language", "en");
    return inkview::Hyphenator::for_language(language ? *language : "en");
}

// After a call: a comment for each character that no face of the font
// table has, the first time a text holds it ("# no face has U+0905").
void tell_missing_characters()
{
    for (const char32_t character : inkview::device().fonts().take_missing()) {
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character));
        inkview::device().trace().comment(std::string("no face has ") + code);
    }
}

} // namespace

extern "C" {

InkFont *OpenFont(const char *name, int size, int antialias)
{
    return guarded("OpenFont", static_cast<InkFont *>(nullptr), [&] {
        InkFont *font = inkview::device().fonts().open_font(name, size, antialias);
        inkview::device().trace().call_result("OpenFont", font, name, size, antialias);
        return font;
    });
}

void SetFont(InkFont *font, int colour)
{
    guarded("SetFont", [&] {
        inkview::device().trace().call("SetFont", font, Colour{colour});
        if (!inkview::device().fonts().is_open(font)) return;
        text_state().font = font;
        text_state().gray = gray::gray_of_colour(colour);
    });
}

void CloseFont(InkFont *font)
{
    guarded("CloseFont", [&] {
        inkview::device().trace().call("CloseFont", font);
        if (text_state().font == font) text_state().font = nullptr;
        inkview::device().fonts().close_font(font);
    });
}

int StringWidth(const char *text)
{
    return guarded("StringWidth", 0, [&] {
        InkFont *font = current_font();
        const int width = font ? inkview::string_width(*font, view_of(text)) : 0;
        inkview::device().trace().call_result("StringWidth", width, text);
        tell_missing_characters();
        return width;
    });
}

int TextRectHeight(int width, const char *text, int flags)
{
    return guarded("TextRectHeight", 0, [&] {
        InkFont *font = current_font();
        const int height = font ? inkview::text_height(*font, view_of(text), width, flags, hyphenator_for(flags)) : 0;
        inkview::device().trace().call_result("TextRectHeight", height, width, text, flags);
        tell_missing_characters();
        return height;
    });
}

void DrawTextRect(int x, int y, int w, int h, const char *text, int flags)
{
    guarded("DrawTextRect", [&] {
        inkview::device().trace().call("DrawTextRect", x, y, w, h, text, flags);
        if (InkFont *font = current_font())
            inkview::draw_text(inkview::device().screen(), *font, text_state().gray, x, y, w, h, view_of(text), flags,
                               hyphenator_for(flags));
        tell_missing_characters();
    });
}

} // extern "C"
