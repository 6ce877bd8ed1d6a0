// Font lookup, glyph rendering and the faces' HarfBuzz fonts. The device's
// font names are not fontconfig family names, so the library carries its
// own alias rules, loaded from memory on top of the system configuration:
// the program's names resolve the same way on every machine with the
// Debian fonts.
#include "text/fonts.h"
#include "support/leak_checker.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>

namespace inkview {

namespace {

constexpr char alias_rules[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>LiberationSerif</family>
    <prefer><family>Liberation Serif</family></prefer>
  </alias>
  <alias binding="same">
    <family>DroidSans</family>
    <prefer><family>Droid Sans</family><family>DejaVu Sans</family><family>Droid Sans Fallback</family></prefer>
  </alias>
  <alias binding="same">
    <family>Menuetscript</family>
    <prefer><family>Dancing Script</family></prefer>
  </alias>
</fontconfig>
)";

constexpr std::size_t max_fallbacks = 64;

struct FreeTypeDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct PatternDeleter {
    void operator()(FcPattern *pattern) const { FcPatternDestroy(pattern); }
};
struct FontSetDeleter {
    void operator()(FcFontSet *set) const { FcFontSetDestroy(set); }
};
struct CharSetDeleter {
    void operator()(FcCharSet *set) const { FcCharSetDestroy(set); }
};
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using FontSetPtr = std::unique_ptr<FcFontSet, FontSetDeleter>;
using CharSetPtr = std::unique_ptr<FcCharSet, CharSetDeleter>;
struct ShaperDeleter {
    void operator()(hb_font_t *font) const { hb_font_destroy(font); }
};
using ShaperPtr = std::unique_ptr<hb_font_t, ShaperDeleter>;

} // namespace

// FreeType and fontconfig, set up once for a font library.
struct FontSystem {
    std::unique_ptr<FT_LibraryRec_, FreeTypeDeleter> library;
    FcConfig *config = nullptr;

    FontSystem()
    {
        keep_leak_checker_hooks();
        FT_Library made = nullptr;
        if (FT_Init_FreeType(&made) == 0) library.reset(made);
        config = FcInitLoadConfig();
        if (config) {
            FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8 *>(alias_rules), FcTrue);
            FcConfigBuildFonts(config);
        }
    }
    ~FontSystem()
    {
        if (config) FcConfigDestroy(config);
    }
    FontSystem(const FontSystem &) = delete;
    FontSystem &operator=(const FontSystem &) = delete;
};

FontLibrary::FontLibrary() = default;
FontLibrary::~FontLibrary()
{
    open.clear(); // the faces go before FreeType
}

FontSystem &FontLibrary::system()
{
    if (!system_) system_ = std::make_unique<FontSystem>();
    return *system_;
}

namespace {

FontSystem &font_system() { return fonts().system(); }

PatternPtr pattern_for(const char *name)
{
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return pattern;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name ? name : ""));
    FcConfigSubstitute(font_system().config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

std::string file_of(FcPattern *pattern, int &index)
{
    FcChar8 *file = nullptr;
    index = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch || !file) return {};
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return reinterpret_cast<const char *>(file);
}

} // namespace

// The faces of one font: the best match first, then candidates by rank,
// each loaded only when a character needs it.
class FontFaces {
public:
    struct Candidate {
        std::string file;
        int index = 0;
        CharSetPtr characters;
        FacePtr face;
        ShaperPtr shaper; // after face: released before it
        bool tried = false;
    };
    std::vector<Candidate> candidates;
    int pixel_size = 0;
    FT_Int32 load_flags = FT_LOAD_DEFAULT;

    FT_Face face(std::size_t which)
    {
        Candidate &candidate = candidates[which];
        if (!candidate.tried) {
            candidate.tried = true;
            FT_Face loaded = nullptr;
            if (font_system().library &&
                FT_New_Face(font_system().library.get(), candidate.file.c_str(), candidate.index, &loaded) == 0) {
                candidate.face.reset(loaded);
                if (FT_IS_SCALABLE(loaded)) FT_Set_Pixel_Sizes(loaded, 0, static_cast<FT_UInt>(pixel_size));
                else if (loaded->num_fixed_sizes > 0) FT_Select_Size(loaded, 0);
                // HarfBuzz reads advances through FreeType with the flags
                // the glyphs are drawn with, so that shaped advances are the
                // hinted ones that the bitmaps were fitted to.
                candidate.shaper.reset(hb_ft_font_create_referenced(loaded));
                hb_ft_font_set_load_flags(candidate.shaper.get(), load_flags);
            }
        }
        return candidate.face.get();
    }

    // Whether face `which` maps the character (false when it cannot load).
    bool has(std::size_t which, char32_t character)
    {
        const Candidate &candidate = candidates[which];
        if (which > 0 && candidate.characters && !FcCharSetHasChar(candidate.characters.get(), character))
            return false;
        FT_Face loaded = face(which);
        return loaded && FT_Get_Char_Index(loaded, character) != 0;
    }

    // The first face that maps the character, with its glyph index; the
    // first face and index 0 (the missing-glyph box) when none does.
    std::pair<int, unsigned> find(char32_t character)
    {
        for (std::size_t which = 0; which < candidates.size(); ++which)
            if (has(which, character))
                return {static_cast<int>(which), FT_Get_Char_Index(face(which), character)};
        return {0, 0};
    }
};

namespace {

// Characters that HarfBuzz shows as nothing whatever the face (joiners,
// variation selectors, bidirectional marks and the like): no face needs them.
bool is_default_ignorable(char32_t c)
{
    return c == 0xAD || c == 0x34F || c == 0x61C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
           c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
           (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

} // namespace

// The glyph's coverage in our own row order, one byte a pixel.

static void copy_coverage(const FT_Bitmap &bitmap, Glyph &glyph)
{
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * glyph.rows, 0);
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (int row = 0; row < glyph.rows; ++row) {
        const int source_row = bitmap.pitch < 0 ? glyph.rows - 1 - row : row;
        const unsigned char *source = bitmap.buffer + static_cast<std::size_t>(source_row) * pitch;
        std::uint8_t *out = glyph.coverage.data() + static_cast<std::size_t>(row) * glyph.width;
        for (int column = 0; column < glyph.width; ++column) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                out[column] = (source[column / 8] >> (7 - column % 8)) & 1 ? 255 : 0;
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                out[column] = source[column];
        }
    }
}

} // namespace inkview

using inkview::FontFaces;

InkFont::InkFont() = default;
InkFont::~InkFont() = default;

const inkview::Glyph &InkFont::rendered(int face, unsigned index)
{
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<unsigned>(face)) << 32) | index;
    if (auto found = glyphs.find(key); found != glyphs.end()) return found->second;
    inkview::Glyph &glyph = glyphs[key];
    glyph.face = face;
    glyph.index = index;
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return glyph;
    FT_Face loaded = faces->face(static_cast<std::size_t>(face));
    if (!loaded || FT_Load_Glyph(loaded, index, faces->load_flags) != 0) return glyph;
    FT_GlyphSlot slot = loaded->glyph;
    glyph.advance = slot->advance.x;
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
    inkview::copy_coverage(slot->bitmap, glyph);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    return glyph;
}

const inkview::Glyph &InkFont::glyph(char32_t character)
{
    if (!faces || faces->candidates.empty()) return rendered(-1, 0);
    const auto [which, index] = faces->find(character);
    return rendered(which, index);
}

bool InkFont::shows(int face, const std::uint32_t *characters, std::size_t count)
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size() || count == 0) return false;
    const auto which = static_cast<std::size_t>(face);
    if (count == 1) return faces->has(which, characters[0]);
    // What the face must map: the characters themselves, or failing that
    // their composition, as HarfBuzz composes a letter and its marks when
    // the face has the composed letter.
    std::vector<char32_t> needed, composed;
    for (std::size_t i = 0; i < count; ++i)
        if (!inkview::is_default_ignorable(characters[i]) || i == 0) needed.push_back(characters[i]);
    const auto maps_all = [&](const std::vector<char32_t> &list) {
        return std::all_of(list.begin(), list.end(), [&](char32_t c) { return faces->has(which, c); });
    };
    if (maps_all(needed)) return true;
    composed.push_back(needed[0]);
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    for (std::size_t i = 1; i < needed.size(); ++i) {
        hb_codepoint_t together = 0;
        if (composed.size() == 1 && hb_unicode_compose(unicode, composed[0], needed[i], &together))
            composed[0] = static_cast<char32_t>(together);
        else
            composed.push_back(needed[i]);
    }
    return composed.size() < needed.size() && maps_all(composed);
}

int InkFont::face_for(const std::uint32_t *characters, std::size_t count)
{
    if (!faces || count == 0) return 0;
    const bool alone = count == 1;
    if (alone)
        if (auto found = face_of.find(characters[0]); found != face_of.end()) return found->second;
    int chosen = 0;
    for (std::size_t which = 0; which < faces->candidates.size(); ++which)
        if (shows(static_cast<int>(which), characters, count)) {
            chosen = static_cast<int>(which);
            break;
        }
    if (alone) face_of.emplace(characters[0], chosen);
    return chosen;
}

std::string InkFont::face_file(int face) const
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return {};
    return faces->candidates[static_cast<std::size_t>(face)].file;
}

hb_font_t *InkFont::shaper(int face)
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return nullptr;
    if (!faces->face(static_cast<std::size_t>(face))) return nullptr;
    return faces->candidates[static_cast<std::size_t>(face)].shaper.get();
}

namespace inkview {

namespace {

bool already_listed(const FontFaces &faces, const FontFaces::Candidate &candidate)
{
    for (const FontFaces::Candidate &listed : faces.candidates)
        if (listed.file == candidate.file && listed.index == candidate.index) return true;
    return false;
}

// Whether a face is drawn as handwriting: its OS/2 classification
// (PANOSE family kind 3, "Latin hand written") says so. Fontconfig files
// such faces as upright and regular, like any text face.
bool is_hand_written(FT_Face face)
{
    const auto *os2 = face ? static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
    return os2 && os2->panose[0] == 3;
}

// The pattern that ranks the fallbacks: the name asked for, in the weight,
// slant and width of the face it matched, so that a character that face
// lacks comes from a face of the same style (a letter missing from a
// regular face from a regular face, not a bold one). The nearest relative
// of handwriting is an italic with serifs, not the upright sans that
// fontconfig gives names it does not know.
PatternPtr fallback_pattern(const char *name, FcPattern *match, bool hand_written)
{
    PatternPtr pattern(FcPatternCreate());
    if (!pattern) return pattern;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>(name ? name : ""));
    if (hand_written) {
        FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8 *>("serif"));
        FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ITALIC);
    }
    for (const char *property : {FC_WEIGHT, FC_SLANT, FC_WIDTH}) {
        FcValue value;
        if (FcPatternGet(pattern.get(), property, 0, &value) != FcResultMatch &&
            FcPatternGet(match, property, 0, &value) == FcResultMatch)
            FcPatternAdd(pattern.get(), property, value, FcTrue);
    }
    FcConfigSubstitute(font_system().config, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    return pattern;
}

// The ranked faces for a name: the match itself, then fontconfig's sorted
// list for its style as fallbacks for characters it lacks, trimmed to the
// faces that add characters not already covered, so that a face for a rare
// script is not pushed out by a dozen fonts that cover the same letters.
void gather_candidates(FontFaces &faces, const char *name)
{
    FcConfig *config = font_system().config;
    PatternPtr pattern = pattern_for(name);
    if (!config || !pattern) return;
    FcResult result = FcResultNoMatch;
    PatternPtr match{FcFontMatch(config, pattern.get(), &result)};
    if (!match) return;
    FontFaces::Candidate first;
    first.file = file_of(match.get(), first.index);
    if (first.file.empty()) return;
    faces.candidates.push_back(std::move(first));
    PatternPtr fallbacks = fallback_pattern(name, match.get(), is_hand_written(faces.face(0)));
    if (!fallbacks) return;
    FontSetPtr sorted{FcFontSort(config, fallbacks.get(), FcTrue, nullptr, &result)};
    for (int i = 0; sorted && i < sorted->nfont && faces.candidates.size() < max_fallbacks; ++i) {
        FontFaces::Candidate next;
        next.file = file_of(sorted->fonts[i], next.index);
        if (next.file.empty() || already_listed(faces, next)) continue;
        FcCharSet *characters = nullptr;
        if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &characters) == FcResultMatch && characters)
            next.characters.reset(FcCharSetCopy(characters));
        faces.candidates.push_back(std::move(next));
    }
}

void set_metrics(InkFont &font)
{
    FT_Face face = font.faces->face(0);
    if (!face || !face->size) {
        font.ascent = font.size;
        font.line_height = font.size + font.size / 4;
        return;
    }
    const FT_Size_Metrics &metrics = face->size->metrics;
    font.ascent = static_cast<int>((metrics.ascender + 63) >> 6);
    const int descent = static_cast<int>((-metrics.descender + 63) >> 6);
    font.line_height = std::max(static_cast<int>((metrics.height + 63) >> 6), font.ascent + descent);
}

} // namespace

InkFont *open_font(const char *name, int size, int antialias)
{
    auto font = std::make_unique<InkFont>();
    font->name = name ? name : "";
    font->size = size;
    font->antialias = antialias != 0;
    font->faces = std::make_unique<FontFaces>();
    font->faces->pixel_size = std::clamp(size, 1, 1024);
    font->faces->load_flags = FT_LOAD_DEFAULT | (font->antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    gather_candidates(*font->faces, name);
    if (font->faces->candidates.empty() || !font->faces->face(0)) return nullptr;
    set_metrics(*font);
    InkFont *handle = font.get();
    fonts().open.emplace(handle, std::move(font));
    return handle;
}

void close_font(InkFont *font)
{
    fonts().open.erase(font);
}

bool font_is_open(const InkFont *font)
{
    return font && fonts().open.count(font) != 0;
}

std::string font_file_of(const char *name)
{
    PatternPtr pattern = pattern_for(name);
    FcResult result = FcResultNoMatch;
    if (!pattern || !font_system().config) return {};
    PatternPtr match{FcFontMatch(font_system().config, pattern.get(), &result)};
    int index = 0;
    return match ? file_of(match.get(), index) : std::string{};
}

} // namespace inkview
