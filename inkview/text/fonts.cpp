// Font lookup, glyph rendering and the faces' HarfBuzz fonts. Names resolve
// through the library's own table (font_table.h) to font files that
// FreeType opens directly: no system font configuration takes part, so the
// program's names give the same faces on every machine with the Debian
// fonts, whatever else is installed.
#include "text/fonts.h"
#include "text/font_files.h"
#include "text/font_table.h"
#include "support/leak_checker.h"
#include "text/emoji.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb-ft.h>
#include <hb.h>
#include <unicode/uchar.h>

namespace inkview {

namespace {

struct FreeTypeDeleter {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using FreeTypePtr = std::unique_ptr<FT_LibraryRec_, FreeTypeDeleter>;
using FacePtr = std::unique_ptr<FT_FaceRec_, FaceDeleter>;
struct ShaperDeleter {
    void operator()(hb_font_t *font) const { hb_font_destroy(font); }
};
using ShaperPtr = std::unique_ptr<hb_font_t, ShaperDeleter>;

FreeTypePtr start_freetype()
{
    FT_Library made = nullptr;
    return FreeTypePtr(FT_Init_FreeType(&made) == 0 ? made : nullptr);
}

} // namespace

// FreeType, set up once for a font library.
struct FontSystem {
    FreeTypePtr library;

    FontSystem() : library(start_freetype()) { keep_leak_checker_hooks(); }
};

FontLibrary::FontLibrary(std::string font_dir) : font_dir_(std::move(font_dir)) {}
FontLibrary::~FontLibrary()
{
    open_.clear(); // the faces go before FreeType
}

void FontLibrary::note_missing(char32_t character)
{
    if (missing_.insert(character).second) missing_untold_.push_back(character);
}

std::vector<char32_t> FontLibrary::take_missing()
{
    std::vector<char32_t> out;
    out.swap(missing_untold_);
    return out;
}

FontSystem &FontLibrary::system()
{
    if (!system_) system_ = std::make_unique<FontSystem>();
    return *system_;
}

namespace {

bool is_readable_file(const std::string &path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error) && ::access(path.c_str(), R_OK) == 0;
}

} // namespace

namespace {

// Whether a character and the marks after it take the font's slant in a
// fallback face: those of font_table::italic_scripts and those of no
// script of their own (digits, punctuation, symbols, marks), but not emoji,
// which are pictures, drawn upright whatever the text around them. A
// character is an emoji by its default presentation (ICU knows it) or by
// the emoji presentation selector after it.
bool keeps_the_slant(const std::uint32_t *characters, std::size_t count)
{
    const char32_t character = characters[0];
    if (std::find(characters + 1, characters + count, 0xFE0Fu) != characters + count) return false;
    static const std::vector<hb_script_t> slanted = [] {
        std::vector<hb_script_t> scripts{HB_SCRIPT_COMMON, HB_SCRIPT_INHERITED, HB_SCRIPT_UNKNOWN};
        for (const char *tag : font_table::italic_scripts) scripts.push_back(hb_script_from_string(tag, -1));
        return scripts;
    }();
    const hb_script_t script = hb_unicode_script(hb_unicode_funcs_get_default(), character);
    if (std::find(slanted.begin(), slanted.end(), script) == slanted.end()) return false;
    return !u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_EMOJI_PRESENTATION);
}

} // namespace

// The faces of one font: its own file first, then the fallbacks in the
// order tried, each loaded only when a character needs it. An italic or
// handwriting font tries them in a second order for the scripts that have
// no italics: upright faces first.
class FontFaces {
public:
    struct Candidate {
        std::string file;
        FacePtr face;
        ShaperPtr shaper; // after face: released before it
        bool tried = false;
        int scale_num = 1, scale_den = 1; // a fixed-size strike to the font's size
    };
    std::vector<Candidate> candidates;
    // Indices into candidates in the order tried for characters that do
    // not keep the font's slant; empty when it is the candidates' order.
    std::vector<std::size_t> upright_order;
    FontLibrary *library = nullptr; // that opened the font
    std::size_t box = 0;            // the candidate of the table's missing-glyph box
    std::size_t emoji = 0;          // the candidate of the emoji pictures, 0 for none
    int pixel_size = 0;
    FT_Int32 load_flags = FT_LOAD_DEFAULT;

    FT_Face face(std::size_t which)
    {
        Candidate &candidate = candidates[which];
        if (!candidate.tried) {
            candidate.tried = true;
            FT_Face loaded = nullptr;
            FontSystem &system = library->system();
            if (system.library && FT_New_Face(system.library.get(), candidate.file.c_str(), 0, &loaded) == 0) {
                candidate.face.reset(loaded);
                if (FT_IS_SCALABLE(loaded)) {
                    FT_Set_Pixel_Sizes(loaded, 0, static_cast<FT_UInt>(pixel_size));
                } else if (loaded->num_fixed_sizes > 0 && FT_Select_Size(loaded, 0) == 0 && loaded->size &&
                           loaded->size->metrics.y_ppem > 0) {
                    candidate.scale_num = pixel_size;
                    candidate.scale_den = loaded->size->metrics.y_ppem;
                }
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
        FT_Face loaded = face(which);
        return loaded && FT_Get_Char_Index(loaded, character) != 0;
    }

    // The candidate tried at place `place` for a character and the marks
    // after it, in the order that they take.
    std::size_t tried_at(std::size_t place, const std::uint32_t *characters, std::size_t count) const
    {
        return upright_order.empty() || keeps_the_slant(characters, count) ? place : upright_order[place];
    }

    // The first face that maps the character, with its glyph index; the
    // table's missing-glyph box (index 0 of its face) when none does.
    std::pair<int, unsigned> find(char32_t character)
    {
        const std::uint32_t alone = character;
        for (std::size_t place = 0; place < candidates.size(); ++place)
            if (const std::size_t which = tried_at(place, &alone, 1); has(which, character))
                return {static_cast<int>(which), FT_Get_Char_Index(face(which), character)};
        return {static_cast<int>(box), 0};
    }

    // Whether any face maps the character.
    bool any_has(char32_t character)
    {
        for (std::size_t which = 0; which < candidates.size(); ++which)
            if (has(which, character)) return true;
        return false;
    }
};

namespace {

// Characters that HarfBuzz shows as nothing whatever the face (joiners,
// variation selectors, bidirectional marks and the like): no face needs them.
bool is_default_ignorable(char32_t c)
{
    return c == 0xAD || c == 0x34F || c == 0x61C || (c >= 0x115F && c <= 0x1160) || (c >= 0x17B4 && c <= 0x17B5) ||
           (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
           (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
           (c >= 0xE0000 && c <= 0xE0FFF);
}

} // namespace

// The glyph's coverage in our own row order, one byte a pixel.

static void copy_coverage(const FT_Bitmap &bitmap, Glyph &glyph)
{
    glyph.width = static_cast<int>(bitmap.width);
    glyph.rows = static_cast<int>(bitmap.rows);
    glyph.coverage.assign(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows), 0);
    const int pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
    for (int row = 0; row < glyph.rows; ++row) {
        const int source_row = bitmap.pitch < 0 ? glyph.rows - 1 - row : row;
        const unsigned char *source =
            bitmap.buffer + static_cast<std::size_t>(source_row) * static_cast<std::size_t>(pitch);
        std::uint8_t *out =
            glyph.coverage.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(glyph.width);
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
    const FontFaces::Candidate &candidate = faces->candidates[static_cast<std::size_t>(face)];
    if (loaded && FT_HAS_COLOR(loaded) && !FT_IS_SCALABLE(loaded)) {
        if (FT_Load_Glyph(loaded, index, FT_LOAD_COLOR) == 0)
            inkview::scale_picture(*loaded->glyph, candidate.scale_num, candidate.scale_den, glyph);
        return glyph;
    }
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
    if (index == 0 && !inkview::is_default_ignorable(character) && !faces->any_has(character))
        faces->library->note_missing(character);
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
    int chosen = -1;
    if (faces->emoji != 0 && inkview::shown_as_emoji(characters, count) &&
        shows(static_cast<int>(faces->emoji), characters, count))
        chosen = static_cast<int>(faces->emoji);
    for (std::size_t place = 0; place < faces->candidates.size() && chosen < 0; ++place)
        if (const std::size_t which = faces->tried_at(place, characters, count);
            shows(static_cast<int>(which), characters, count))
            chosen = static_cast<int>(which);
    if (chosen < 0) chosen = face_for_missing(characters, count);
    if (alone) face_of.emplace(characters[0], chosen);
    return chosen;
}

int InkFont::face_for_missing(const std::uint32_t *characters, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (!inkview::is_default_ignorable(characters[i]) && !faces->any_has(characters[i]))
            faces->library->note_missing(characters[i]);
    for (std::size_t place = 0; place < faces->candidates.size(); ++place)
        if (const std::size_t which = faces->tried_at(place, characters, count); faces->has(which, characters[0]))
            return static_cast<int>(which);
    return static_cast<int>(faces->box);
}

std::size_t InkFont::face_count() const { return faces ? faces->candidates.size() : 0; }

int InkFont::face_in_order(std::size_t place, const std::uint32_t *characters, std::size_t count) const
{
    return static_cast<int>(faces->tried_at(place, characters, count));
}

std::string InkFont::face_file(int face) const
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return {};
    return faces->candidates[static_cast<std::size_t>(face)].file;
}

bool InkFont::draws_pictures(int face) const
{
    return faces && faces->emoji != 0 && face == static_cast<int>(faces->emoji);
}

std::pair<int, int> InkFont::scale_of(int face)
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return {1, 1};
    if (!faces->face(static_cast<std::size_t>(face))) return {1, 1};
    const FontFaces::Candidate &candidate = faces->candidates[static_cast<std::size_t>(face)];
    return {candidate.scale_num, candidate.scale_den};
}

hb_font_t *InkFont::shaper(int face)
{
    if (!faces || face < 0 || static_cast<std::size_t>(face) >= faces->candidates.size()) return nullptr;
    if (!faces->face(static_cast<std::size_t>(face))) return nullptr;
    return faces->candidates[static_cast<std::size_t>(face)].shaper.get();
}

namespace inkview {

namespace {

// Whether a face is drawn as handwriting: its OS/2 classification
// (PANOSE family kind 3, "Latin hand written") says so, whatever its
// style names say.
bool is_hand_written(FT_Face face)
{
    const auto *os2 = face ? static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)) : nullptr;
    return os2 && os2->panose[0] == 3;
}

// How far a fallback's style is from the style wanted: its own first, then
// the same weight in the other slant, then the other weight.
int style_distance(const font_table::FallbackFace &fallback, font_table::Weight weight, font_table::Slant slant)
{
    return (fallback.weight != weight ? 2 : 0) + (fallback.slant != slant ? 1 : 0);
}

// The table's fallbacks in the order a font of a style tries them.
std::vector<const font_table::FallbackFace *> fallbacks_for(font_table::Weight weight, font_table::Slant slant)
{
    std::vector<const font_table::FallbackFace *> order;
    for (const font_table::FallbackFace &fallback : font_table::fallback_faces) order.push_back(&fallback);
    std::stable_sort(order.begin(), order.end(), [&](const auto *a, const auto *b) {
        return style_distance(*a, weight, slant) < style_distance(*b, weight, slant);
    });
    return order;
}

// The faces of a font: its own file, then the table's fallbacks in the
// style of its face, so that a character it lacks comes from a face of the
// same style (a letter missing from a regular face from a regular face, not
// a bold one). The nearest relative of handwriting is an italic with
// serifs, not an upright face; for the scripts without italics, an italic
// or handwriting font tries the upright faces of its weight first.
void gather_candidates(FontFaces &faces, const char *name)
{
    const std::string &dir = faces.library->font_dir();
    FontFaces::Candidate first;
    first.file = font_path(font_table::device_font(name ? name : "").file, dir);
    faces.candidates.push_back(std::move(first));
    FT_Face own = faces.face(0);
    if (!own) return;
    const auto weight = own->style_flags & FT_STYLE_FLAG_BOLD ? font_table::Weight::bold : font_table::Weight::regular;
    const auto slant = own->style_flags & FT_STYLE_FLAG_ITALIC || is_hand_written(own) ? font_table::Slant::italic
                                                                                       : font_table::Slant::upright;
    for (const font_table::FallbackFace *fallback : fallbacks_for(weight, slant)) {
        FontFaces::Candidate next;
        next.file = font_path(fallback->file, dir);
        if (next.file == faces.candidates.front().file) continue;
        faces.candidates.push_back(std::move(next));
    }
    const std::string box = font_path(font_table::missing_glyph_face, dir);
    const std::string emoji = font_path(font_table::emoji_face, dir);
    for (std::size_t which = 0; which < faces.candidates.size(); ++which) {
        if (faces.candidates[which].file == box) faces.box = which;
        if (faces.candidates[which].file == emoji) faces.emoji = which;
    }
    if (slant == font_table::Slant::upright) return;
    // The same candidates in the upright order, each once.
    std::vector<bool> placed(faces.candidates.size(), false);
    faces.upright_order.push_back(0);
    placed[0] = true;
    for (const font_table::FallbackFace *fallback : fallbacks_for(weight, font_table::Slant::upright)) {
        const std::string file = font_path(fallback->file, dir);
        for (std::size_t which = 1; which < faces.candidates.size(); ++which)
            if (!placed[which] && faces.candidates[which].file == file) {
                faces.upright_order.push_back(which);
                placed[which] = true;
                break;
            }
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

InkFont *FontLibrary::open_font(const char *name, int size, int antialias)
{
    auto font = std::make_unique<InkFont>();
    font->name = name ? name : "";
    font->size = size;
    font->antialias = antialias != 0;
    font->faces = std::make_unique<FontFaces>();
    font->faces->library = this;
    font->faces->pixel_size = std::clamp(size, 1, 1024);
    font->faces->load_flags = FT_LOAD_DEFAULT | (font->antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    gather_candidates(*font->faces, name);
    if (font->faces->candidates.empty() || !font->faces->face(0)) return nullptr;
    set_metrics(*font);
    InkFont *handle = font.get();
    open_.emplace(handle, std::move(font));
    return handle;
}

void FontLibrary::close_font(InkFont *font) { open_.erase(font); }

bool FontLibrary::is_open(const InkFont *font) const { return font && open_.count(font) != 0; }

std::string FontLibrary::file_of(const char *name) const
{
    return font_path(font_table::device_font(name ? name : "").file, font_dir_);
}

Result<void> check_font_files(const std::string &font_dir)
{
    const auto readable = [&](const font_table::FontFile &file) -> Result<void> {
        const std::string path = font_path(file, font_dir);
        if (is_readable_file(path)) return {};
        if (!font_dir.empty())
            return Failure{"inkview: INKVIEW_FONT_DIR has no font file " + std::string(file.name) + " (" + path + ")"};
        return Failure{"inkview: the font file " + path + " is missing (Debian package " + file.package + ")"};
    };
    for (const font_table::DeviceFont &font : font_table::device_fonts)
        if (Result<void> checked = readable(font.file); !checked) return checked;
    for (const font_table::FallbackFace &fallback : font_table::fallback_faces)
        if (Result<void> checked = readable(fallback.file); !checked) return checked;
    return {};
}

std::string text_library_versions()
{
    FT_Int major = 0, minor = 0, patch = 0;
    if (FreeTypePtr library = start_freetype()) FT_Library_Version(library.get(), &major, &minor, &patch);
    return "FreeType " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) +
           "\nHarfBuzz " + hb_version_string() + "\n";
}

} // namespace inkview
