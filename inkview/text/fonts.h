// Fonts: the file that the library's table gives a name, rendered by
// FreeType at a pixel size and shaped by HarfBuzz, with the table's
// fallback faces, in the same weight and slant first, for characters the
// file lacks. Internal to inkview.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "inkview.h"
#include "support/result.h"
#include "text/font_files.h"

struct hb_font_t; // HarfBuzz's font, declared so in hb-common.h

namespace inkview {

// A rendered glyph: coverage 0..255, `width` x `rows`, placed `left` pixels
// right of the pen and `top` pixels above the baseline.
struct Glyph {
    std::vector<std::uint8_t> coverage;
    int width = 0;
    int rows = 0;
    int left = 0;
    int top = 0;
    std::int64_t advance = 0; // 26.6 pixels, as drawn alone
    unsigned index = 0;       // glyph index in its face
    int face = 0;             // which of the font's faces drew it
    // A picture (an emoji in colour) has its own grays, one a pixel, drawn
    // with `coverage` as their opacity instead of the text's gray; empty
    // for a glyph drawn in the text's gray.
    std::vector<std::uint8_t> shade;
};

class FontFaces; // FreeType faces and fallbacks, private to fonts.cpp

class LayoutCache; // the font's last text layouts, private to layout.cpp
struct LayoutCacheDeleter {
    void operator()(LayoutCache *cache) const;
};

} // namespace inkview

// The handle that OpenFont gives out.
struct InkFont {
    std::string name; // as the program asked for it
    int size = 0;     // as the program asked for it
    bool antialias = true;
    int ascent = 0;      // pixels from the line's top to its baseline
    int line_height = 0; // pixels from one line's top to the next

    // The glyph of a character on its own, from the first face that has it.
    const inkview::Glyph &glyph(char32_t character);
    // Glyph `index` of face `face`, rendered (an empty glyph when it cannot be).
    const inkview::Glyph &rendered(int face, unsigned index);
    // Whether a face shows all of a character and the marks that follow it,
    // directly or composed.
    bool shows(int face, const std::uint32_t *characters, std::size_t count);
    // The first face that shows them; when none does, the first that has
    // the first of them, and when none has that, the face of the table's
    // missing-glyph box (the character is noted as missing).
    int face_for(const std::uint32_t *characters, std::size_t count);
    int face_for_missing(const std::uint32_t *characters, std::size_t count);
    // How many faces the font has, and the face tried at a place of the
    // order that a character and the marks after it take.
    std::size_t face_count() const;
    int face_in_order(std::size_t place, const std::uint32_t *characters, std::size_t count) const;
    // The face's HarfBuzz font; null when the face cannot be loaded.
    hb_font_t *shaper(int face);
    // How the face's own sizes scale to the font's: numerator and
    // denominator (1 and 1 but for a face of bitmaps at fixed sizes, such
    // as the emoji pictures, whose strike is scaled to the font's size).
    std::pair<int, int> scale_of(int face);
    // Whether the face is the emoji pictures', which the text around an
    // emoji does not stay in.
    bool draws_pictures(int face) const;
    // The file a face comes from (empty for none).
    std::string face_file(int face) const;

    std::unique_ptr<inkview::FontFaces> faces;
    std::unordered_map<std::uint64_t, inkview::Glyph> glyphs; // by face and index
    std::unordered_map<char32_t, int> face_of;                // by lone character
    std::unique_ptr<inkview::LayoutCache, inkview::LayoutCacheDeleter> layouts;

    InkFont();
    ~InkFont();
};

namespace inkview {

struct FontSystem; // FreeType, private to fonts.cpp

// A device's fonts: FreeType, set up when the first font is opened, the
// folder that replaces the table's (INKVIEW_FONT_DIR; empty: the Debian
// packages' folders), and the fonts open, which go with the library.
class FontLibrary {
public:
    explicit FontLibrary(std::string font_dir = {});
    ~FontLibrary();
    FontLibrary(const FontLibrary &) = delete;
    FontLibrary &operator=(const FontLibrary &) = delete;

    FontSystem &system();
    const std::string &font_dir() const { return font_dir_; }

    // Opens the font of a name at size pixels (the default font for a name
    // not in the table); null when its file cannot be loaded.
    InkFont *open_font(const char *name, int size, int antialias);
    void close_font(InkFont *font);
    // True while the handle is open: closed or foreign pointers are never read.
    bool is_open(const InkFont *font) const;
    std::size_t open_count() const { return open_.size(); }

    // The file that draws a name (the default font's for a name not in the
    // table).
    std::string file_of(const char *name) const;

    // A character that no face of the table has, drawn as the missing-glyph
    // box: noted once a run, and handed out once.
    void note_missing(char32_t character);
    // The characters noted since the last call, in the order noted.
    std::vector<char32_t> take_missing();

private:
    std::string font_dir_;
    std::set<char32_t> missing_;
    std::vector<char32_t> missing_untold_;
    std::unique_ptr<FontSystem> system_;
    std::map<const InkFont *, std::unique_ptr<InkFont>> open_;
};

// Whether a character and the marks and sequence after it are shown as an
// emoji picture: by the emoji presentation selector, a skin tone, a flag's
// regional indicators or the first character's default presentation; never
// with the text presentation selector.
bool shown_as_emoji(const std::uint32_t *characters, std::size_t count);

// Whether every file of the table is a readable regular file in font_dir
// (empty: where its package installs it); else the start-up error for the
// first that is not, naming it.
Result<void> check_font_files(const std::string &font_dir);

// The versions of FreeType and HarfBuzz in use, one line each
// ("FreeType 2.12.1", "HarfBuzz 6.0.0").
std::string text_library_versions();

} // namespace inkview
