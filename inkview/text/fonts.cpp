// Font lookup and glyph rendering. The device's font names are not
// fontconfig family names, so the library carries its own alias rules,
// loaded from memory on top of the system configuration: the program's
// names resolve the same way on every machine with the Debian fonts.
#include "text/fonts.h"
#include "support/leak_checker.h"

#include <algorithm>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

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
        bool tried = false;
    };
    std::vector<Candidate> candidates;
    int pixel_size = 0;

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
            }
        }
        return candidate.face.get();
    }

    // The first face that maps the character, with its glyph index; the
    // first face and index 0 (the missing-glyph box) when none does.
    std::pair<int, unsigned> find(char32_t character)
    {
        for (std::size_t which = 0; which < candidates.size(); ++which) {
            const Candidate &candidate = candidates[which];
            if (which > 0 && candidate.characters && !FcCharSetHasChar(candidate.characters.get(), character))
                continue;
            FT_Face loaded = face(which);
            if (!loaded) continue;
            if (const FT_UInt index = FT_Get_Char_Index(loaded, character); index != 0)
                return {static_cast<int>(which), index};
        }
        return {0, 0};
    }
};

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


const inkview::Glyph &InkFont::glyph(char32_t character)
{
    if (auto found = glyphs.find(character); found != glyphs.end()) return found->second;
    inkview::Glyph &glyph = glyphs[character];
    if (!faces || faces->candidates.empty()) return glyph;
    const auto [which, index] = faces->find(character);
    FT_Face face = faces->face(static_cast<std::size_t>(which));
    if (!face) return glyph;
    glyph.face = which;
    glyph.index = index;
    const FT_Int32 load = FT_LOAD_DEFAULT | (antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
    if (FT_Load_Glyph(face, index, load) != 0) return glyph;
    FT_GlyphSlot slot = face->glyph;
    glyph.advance = slot->advance.x;
    if (FT_Render_Glyph(slot, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return glyph;
    inkview::copy_coverage(slot->bitmap, glyph);
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    return glyph;
}

long InkFont::kerning(const inkview::Glyph &left, const inkview::Glyph &right)
{
    if (!faces || left.face != right.face || left.index == 0 || right.index == 0) return 0;
    FT_Face face = faces->face(static_cast<std::size_t>(left.face));
    if (!face || !FT_HAS_KERNING(face)) return 0;
    FT_Vector delta{};
    if (FT_Get_Kerning(face, left.index, right.index, FT_KERNING_DEFAULT, &delta) != 0) return 0;
    return delta.x;
}

namespace inkview {

namespace {

bool already_listed(const FontFaces &faces, const FontFaces::Candidate &candidate)
{
    for (const FontFaces::Candidate &listed : faces.candidates)
        if (listed.file == candidate.file && listed.index == candidate.index) return true;
    return false;
}

// The ranked faces for a name: the match itself, then fontconfig's sorted
// list as fallbacks for characters it lacks, trimmed to the faces that add
// characters not already covered, so that a face for a rare script is not
// pushed out by a dozen styles of fonts that cover the same Latin letters.
void gather_candidates(FontFaces &faces, const char *name)
{
    FcConfig *config = font_system().config;
    PatternPtr pattern = pattern_for(name);
    if (!config || !pattern) return;
    FcResult result = FcResultNoMatch;
    if (PatternPtr match{FcFontMatch(config, pattern.get(), &result)}) {
        FontFaces::Candidate first;
        first.file = file_of(match.get(), first.index);
        if (!first.file.empty()) faces.candidates.push_back(std::move(first));
    }
    FontSetPtr sorted{FcFontSort(config, pattern.get(), FcTrue, nullptr, &result)};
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
