// The device's fonts, pinned: each name that programs open maps to one font
// file, and one ordered list of files serves every font for the characters
// its own file lacks. Nothing else is looked at: no system font
// configuration, no user font folders, no family names matched against
// whatever happens to be installed, so that a page is drawn the same on
// every machine. Each file comes from the Debian package named beside it,
// which tools/install-deps installs; with INKVIEW_FONT_DIR, files of the
// same names in that folder are read instead (a copy of a device's own
// fonts). Internal to inkview.
//
// To add a face: a row in fallback_faces, at the place in the order where
// it should be tried, and its package in tools/install-deps.
#pragma once

#include <string_view>

namespace inkview::font_table {

enum class Weight { regular, bold };
enum class Slant { upright, italic };

struct FontFile {
    const char *name;    // the file's name, also its name in INKVIEW_FONT_DIR
    const char *folder;  // where its Debian package installs it
    const char *package; // the Debian package
};

// A font name that programs open, and the file that draws it.
struct DeviceFont {
    const char *name;
    FontFile file;
};

// A face tried for characters that a font's own file lacks.
struct FallbackFace {
    const char *covers; // what it is listed for
    FontFile file;
    Weight weight;
    Slant slant;
};

inline constexpr const char *dejavu = "/usr/share/fonts/truetype/dejavu";
inline constexpr const char *liberation = "/usr/share/fonts/truetype/liberation";
inline constexpr const char *dancing_script = "/usr/share/fonts/opentype/dancingscript";
inline constexpr const char *tlwg = "/usr/share/fonts/opentype/tlwg";
inline constexpr const char *droid = "/usr/share/fonts/truetype/droid";
inline constexpr const char *ancient_scripts = "/usr/share/fonts/truetype/ancient-scripts";
inline constexpr const char *noto = "/usr/share/fonts/truetype/noto";
inline constexpr const char *nanum = "/usr/share/fonts/truetype/nanum";

inline constexpr DeviceFont device_fonts[] = {
    {"Menuetscript", {"DancingScript-Regular.otf", dancing_script, "fonts-dancingscript"}},
    {"LiberationSerif", {"LiberationSerif-Regular.ttf", liberation, "fonts-liberation"}},
    // Debian has no Droid Sans; DejaVu Sans is drawn in its place.
    {"DroidSans", {"DejaVuSans.ttf", dejavu, "fonts-dejavu-core"}},
    // The message box's font, and the font of every name not listed here.
    {"DejaVuSans", {"DejaVuSans.ttf", dejavu, "fonts-dejavu-core"}},
};

inline constexpr const char *default_font = "DejaVuSans";

// The face whose missing-glyph box every font draws for a character that
// no face of the table has: a visible box, whatever the font's own file
// draws (some draw nothing). Every font has it among its faces.
inline constexpr FontFile missing_glyph_face = {"DejaVuSans.ttf", dejavu, "fonts-dejavu-core"};

// The face of emoji pictures (a row of fallback_faces).
inline constexpr FontFile emoji_face = {"NotoColorEmoji.ttf", noto, "fonts-noto-color-emoji"};

// In the order tried. A font takes the faces of its own weight and slant
// first, in this order, then those of its weight in the other slant, then
// those of the other weight; a handwriting face counts as italic, whose
// nearest relative is an italic with serifs. The slant holds only for the
// scripts below: the characters of every other script take the upright
// faces even in an italic or handwriting font.
inline constexpr FallbackFace fallback_faces[] = {
    {"Latin, Greek, Cyrillic", {"DejaVuSerif.ttf", dejavu, "fonts-dejavu-core"}, Weight::regular, Slant::upright},
    {"Latin, Greek, Cyrillic", {"DejaVuSerif-Bold.ttf", dejavu, "fonts-dejavu-core"}, Weight::bold, Slant::upright},
    {"Latin, Greek, Cyrillic",
     {"DejaVuSerif-Italic.ttf", dejavu, "fonts-dejavu-extra"},
     Weight::regular,
     Slant::italic},
    {"Latin, Greek, Cyrillic",
     {"DejaVuSerif-BoldItalic.ttf", dejavu, "fonts-dejavu-extra"},
     Weight::bold,
     Slant::italic},
    {"Hebrew, Arabic, Armenian, Georgian, symbols",
     {"DejaVuSans.ttf", dejavu, "fonts-dejavu-core"},
     Weight::regular,
     Slant::upright},
    {"Hebrew, Arabic, Armenian, Georgian, symbols",
     {"DejaVuSans-Bold.ttf", dejavu, "fonts-dejavu-core"},
     Weight::bold,
     Slant::upright},
    {"more Latin, Greek, Cyrillic; symbols",
     {"DejaVuSans-Oblique.ttf", dejavu, "fonts-dejavu-extra"},
     Weight::regular,
     Slant::italic},
    {"more Latin, Greek, Cyrillic; symbols",
     {"DejaVuSans-BoldOblique.ttf", dejavu, "fonts-dejavu-extra"},
     Weight::bold,
     Slant::italic},
    {"Thai", {"Loma.otf", tlwg, "fonts-tlwg-loma-otf"}, Weight::regular, Slant::upright},
    {"Thai", {"Loma-Bold.otf", tlwg, "fonts-tlwg-loma-otf"}, Weight::bold, Slant::upright},
    {"Devanagari", {"NotoSansDevanagari-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Devanagari", {"NotoSansDevanagari-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Bengali", {"NotoSansBengali-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Bengali", {"NotoSansBengali-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Gurmukhi", {"NotoSansGurmukhi-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Gurmukhi", {"NotoSansGurmukhi-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Gujarati", {"NotoSansGujarati-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Gujarati", {"NotoSansGujarati-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Oriya", {"NotoSansOriya-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Oriya", {"NotoSansOriya-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Tamil", {"NotoSansTamil-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Tamil", {"NotoSansTamil-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Telugu", {"NotoSansTelugu-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Telugu", {"NotoSansTelugu-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Kannada", {"NotoSansKannada-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Kannada", {"NotoSansKannada-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Malayalam", {"NotoSansMalayalam-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Malayalam", {"NotoSansMalayalam-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Sinhala", {"NotoSansSinhala-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Sinhala", {"NotoSansSinhala-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Armenian", {"NotoSansArmenian-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Armenian", {"NotoSansArmenian-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Georgian", {"NotoSansGeorgian-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Georgian", {"NotoSansGeorgian-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Ethiopic", {"NotoSansEthiopic-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Ethiopic", {"NotoSansEthiopic-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Khmer", {"NotoSansKhmer-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Khmer", {"NotoSansKhmer-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Lao", {"NotoSansLao-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Lao", {"NotoSansLao-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Myanmar", {"NotoSansMyanmar-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Myanmar", {"NotoSansMyanmar-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Tibetan", {"NotoSerifTibetan-Regular.ttf", noto, "fonts-noto-core"}, Weight::regular, Slant::upright},
    {"Tibetan", {"NotoSerifTibetan-Bold.ttf", noto, "fonts-noto-core"}, Weight::bold, Slant::upright},
    {"Chinese, Japanese, Korean",
     {"DroidSansFallbackFull.ttf", droid, "fonts-droid-fallback"},
     Weight::regular,
     Slant::upright},
    // After the face above, which has the Chinese characters and kana that
    // this one has too, and only three Hangul syllables.
    {"Korean", {"NanumGothic.ttf", nanum, "fonts-nanum"}, Weight::regular, Slant::upright},
    {"Korean", {"NanumGothicBold.ttf", nanum, "fonts-nanum"}, Weight::bold, Slant::upright},
    {"mathematical symbols", {"DejaVuMathTeXGyre.ttf", dejavu, "fonts-dejavu-extra"}, Weight::regular, Slant::upright},
    // Monochrome outlines, as an e-ink screen shows them; last, so that
    // it draws only what the faces above lack.
    {"emoji, other symbols", {"Symbola_hint.ttf", ancient_scripts, "fonts-symbola"}, Weight::regular, Slant::upright},
    // Colour pictures, drawn in gray: first for a character or sequence
    // shown as an emoji (its default presentation, the emoji presentation
    // selector, a skin tone, a flag's regional indicators), last otherwise.
    {"emoji pictures", {"NotoColorEmoji.ttf", noto, "fonts-noto-color-emoji"}, Weight::regular, Slant::upright},
};

// The scripts whose characters a slanted font's fallbacks give slanted
// (ISO 15924 codes): those with an italic tradition. Hebrew, Arabic, Thai,
// CJK and the rest have none, and an oblique of them reads wrong.
// Characters of no script of their own (digits, punctuation, symbols,
// marks) keep the font's slant too.
inline constexpr const char *italic_scripts[] = {"Latn", "Grek", "Cyrl"};

// The device font of a name; the default font for a name not listed.
constexpr const DeviceFont &device_font(std::string_view name)
{
    for (const DeviceFont &font : device_fonts)
        if (name == font.name) return font;
    for (const DeviceFont &font : device_fonts)
        if (std::string_view(default_font) == font.name) return font;
    return device_fonts[0];
}

} // namespace inkview::font_table
