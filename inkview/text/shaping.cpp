// Shaping of one paragraph: ICU's bidirectional algorithm resolves the
// embedding levels (the paragraph's direction from its first strong
// character), ICU's line break iterator finds the line-break opportunities
// of UAX #14 (with its dictionaries for the word boundaries inside Thai,
// Lao, Khmer and Burmese, which write no spaces between words), and
// HarfBuzz shapes each run of
// one level, script and face. The clusters' advances are summed into prefix
// sums, so that line breaking measures any run of characters in constant
// time, and HarfBuzz's unsafe-to-break flags say where a line cut needs the
// text on its sides shaped again.
#include "text/shaping.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include <hb.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace inkview {

namespace {

struct BufferDeleter {
    void operator()(hb_buffer_t *buffer) const { hb_buffer_destroy(buffer); }
};
using BufferPtr = std::unique_ptr<hb_buffer_t, BufferDeleter>;

// C0 and C1 controls and DEL draw nothing and take no room; a tab is as wide
// as a space, and line feeds end paragraphs before they get here.
bool is_control(char32_t c) { return (c < 0x20 && c != U'\t') || (c >= 0x7F && c <= 0x9F); }

// Characters that belong to the cluster of the one before them: marks,
// joiners and other format characters, emoji modifiers, and whatever
// follows a zero width joiner.
bool extends_cluster(hb_unicode_funcs_t *unicode, std::uint32_t c, std::uint32_t previous)
{
    if (previous == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF)) return true;
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT: return true;
    default: return false;
    }
}

bool is_regional_indicator(std::uint32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

bool is_real_script(hb_script_t script)
{
    return script != HB_SCRIPT_COMMON && script != HB_SCRIPT_INHERITED && script != HB_SCRIPT_UNKNOWN;
}

// Hinted faces are drawn on whole pixels, and so are kerning and mark
// offsets, as FreeType grid-fits them.
std::int32_t whole_pixels(hb_position_t value) { return ((value + 32) >> 6) * 64; }

// Shapes characters [begin, end) of `text` (of `length` characters, the
// context around the item) and appends the glyphs; `offset` turns HarfBuzz's
// cluster values, indexes into `text`, into the paragraph's. `unsafe` gets
// the clusters before which a cut is unsafe, when asked for.
void shape(InkFont &font, hb_buffer_t *buffer, const Run &run, const std::uint32_t *text, std::uint32_t length,
           std::uint32_t begin, std::uint32_t end, std::uint32_t offset, std::vector<ShapedGlyph> &out,
           std::vector<std::uint8_t> *unsafe)
{
    hb_font_t *shaper = font.shaper(run.face);
    if (!shaper || end <= begin) return;
    const auto [num, den] = font.scale_of(run.face);
    const auto scaled = [num = num, den = den](hb_position_t value) {
        return static_cast<hb_position_t>(static_cast<std::int64_t>(value) * num / den);
    };
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf32(buffer, text, static_cast<int>(length), begin, static_cast<int>(end - begin));
    hb_buffer_set_direction(buffer, run.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(buffer, static_cast<hb_script_t>(run.script));
    unsigned flags = HB_BUFFER_FLAG_DEFAULT;
    if (begin == 0) flags |= HB_BUFFER_FLAG_BOT;
    if (end == length) flags |= HB_BUFFER_FLAG_EOT;
    hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(flags));
    hb_shape(shaper, buffer, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t *infos = hb_buffer_get_glyph_infos(buffer, &count);
    const hb_glyph_position_t *positions = hb_buffer_get_glyph_positions(buffer, nullptr);
    for (unsigned i = 0; i < count; ++i) {
        ShapedGlyph glyph;
        glyph.index = infos[i].codepoint;
        glyph.face = run.face;
        glyph.cluster = infos[i].cluster + offset;
        glyph.advance = whole_pixels(scaled(positions[i].x_advance));
        glyph.x_offset = whole_pixels(scaled(positions[i].x_offset));
        glyph.y_offset = whole_pixels(scaled(positions[i].y_offset));
        out.push_back(glyph);
        if (unsafe && (hb_glyph_info_get_glyph_flags(&infos[i]) & HB_GLYPH_FLAG_UNSAFE_TO_BREAK))
            (*unsafe)[glyph.cluster] = 1;
    }
}

BufferPtr new_buffer() { return BufferPtr(hb_buffer_create()); }

// Clusters [first, last) in the first face that shows them all.
void set_word_in_one_face(InkFont &font, const Paragraph &p, const std::vector<std::size_t> &clusters,
                          std::size_t first, std::size_t last, std::vector<int> &faces)
{
    const auto shows_all = [&](int face) {
        for (std::size_t c = first; c < last; ++c)
            if (!font.shows(face, p.characters.data() + clusters[c], clusters[c + 1] - clusters[c])) return false;
        return true;
    };
    const std::uint32_t *start = p.characters.data() + clusters[first];
    const std::size_t length = clusters[first + 1] - clusters[first];
    for (std::size_t place = 0; place < font.face_count(); ++place)
        if (const int face = font.face_in_order(place, start, length); shows_all(face)) {
            std::fill(faces.begin() + static_cast<std::ptrdiff_t>(clusters[first]),
                      faces.begin() + static_cast<std::ptrdiff_t>(clusters[last]), face);
            return;
        }
}

bool is_letter_or_mark(hb_unicode_funcs_t *unicode, std::uint32_t c)
{
    switch (hb_unicode_general_category(unicode, c)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK: return true;
    default: return false;
    }
}

// A word, letters of one script, whose clusters came from more than one
// face is set whole in the first face, in the order that its first cluster
// takes (its own weight and slant first), that shows every one of them: a
// word is never set in two faces. A word that no face shows whole keeps
// its faces. `clusters` are where the clusters start, and the paragraph's
// size last.
void keep_words_whole(InkFont &font, const Paragraph &p, const std::vector<hb_script_t> &scripts,
                      const std::vector<std::size_t> &clusters, std::vector<int> &faces)
{
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    const auto letter = [&](std::size_t c) { return is_letter_or_mark(unicode, p.characters[clusters[c]]); };
    for (std::size_t first = 0; first + 1 < clusters.size();) {
        if (!letter(first)) {
            ++first;
            continue;
        }
        std::size_t last = first + 1; // the cluster after the word
        bool mixed = false;
        while (last + 1 < clusters.size() && letter(last) && scripts[clusters[last]] == scripts[clusters[first]]) {
            mixed = mixed || faces[clusters[last]] != faces[clusters[first]];
            ++last;
        }
        if (mixed) set_word_in_one_face(font, p, clusters, first, last, faces);
        first = last;
    }
}

// Splits the characters into runs of one level, script and face. Characters
// of no script of their own (spaces, digits, punctuation, marks) go with
// the script before them, or after them at the start; each character with
// its marks takes the first face that shows them all.
void itemize(InkFont &font, Paragraph &p)
{
    hb_unicode_funcs_t *unicode = hb_unicode_funcs_get_default();
    const std::size_t n = p.size();
    std::vector<hb_script_t> scripts(n);
    hb_script_t last = HB_SCRIPT_COMMON;
    std::size_t first_real = n;
    for (std::size_t i = 0; i < n; ++i) {
        const hb_script_t script = hb_unicode_script(unicode, p.characters[i]);
        if (is_real_script(script)) {
            last = script;
            if (first_real == n) first_real = i;
        }
        scripts[i] = last;
    }
    if (first_real < n)
        std::fill(scripts.begin(), scripts.begin() + static_cast<std::ptrdiff_t>(first_real), scripts[first_real]);

    // Spaces and punctuation stay in the face of the text before them when
    // it has them, so that a fallback face's words make one run.
    std::vector<int> faces(n, 0);
    std::vector<std::size_t> clusters; // where each cluster starts, and n
    int previous = 0;
    for (std::size_t i = 0; i < n;) {
        clusters.push_back(i);
        std::size_t j = i + 1;
        // A flag is a pair of regional indicators.
        if (j < n && is_regional_indicator(p.characters[i]) && is_regional_indicator(p.characters[j])) ++j;
        while (j < n && extends_cluster(unicode, p.characters[j], p.characters[j - 1])) ++j;
        const std::uint32_t *cluster = p.characters.data() + i;
        const bool neutral = !is_real_script(hb_unicode_script(unicode, p.characters[i]));
        const bool stays = neutral && previous != 0 && !font.draws_pictures(previous) &&
                           !shown_as_emoji(cluster, j - i) && font.shows(previous, cluster, j - i);
        const int face = stays ? previous : font.face_for(cluster, j - i);
        previous = face;
        std::fill(faces.begin() + static_cast<std::ptrdiff_t>(i), faces.begin() + static_cast<std::ptrdiff_t>(j), face);
        i = j;
    }
    clusters.push_back(n);
    keep_words_whole(font, p, scripts, clusters, faces);

    for (std::size_t i = 0; i < n;) {
        Run run;
        run.begin = static_cast<std::uint32_t>(i);
        run.face = faces[i];
        run.level = p.levels[i];
        run.script = static_cast<std::uint32_t>(scripts[i]);
        std::size_t j = i + 1;
        while (j < n && faces[j] == run.face && p.levels[j] == run.level && scripts[j] == scripts[i]) ++j;
        run.end = static_cast<std::uint32_t>(j);
        p.runs.push_back(run);
        i = j;
    }
}

// The paragraph's characters as ICU takes them, in UTF-16, and the
// character that each unit belongs to (one entry more, for the end).
struct Utf16 {
    std::vector<UChar> units;
    std::vector<std::uint32_t> character_at;
};

Utf16 to_utf16(const Paragraph &p)
{
    const std::size_t n = p.size();
    Utf16 text;
    text.units.reserve(n);
    text.character_at.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t c = p.characters[i];
        text.character_at.push_back(static_cast<std::uint32_t>(i));
        if (c <= 0xFFFF) {
            text.units.push_back(static_cast<UChar>(c));
        } else {
            text.units.push_back(U16_LEAD(c));
            text.units.push_back(U16_TRAIL(c));
            text.character_at.push_back(static_cast<std::uint32_t>(i));
        }
    }
    text.character_at.push_back(static_cast<std::uint32_t>(n));
    return text;
}

struct BidiDeleter {
    void operator()(UBiDi *bidi) const { ubidi_close(bidi); }
};

// ICU's bidirectional algorithm, opened when the first text is laid out
// and given each paragraph in turn; null when ICU cannot open it.
UBiDi *bidi_resolver()
{
    static const std::unique_ptr<UBiDi, BidiDeleter> bidi(ubidi_open());
    return bidi.get();
}

// The embedding levels of the paragraph's characters, trailing white space
// and the white space before tabs at the paragraph's level (rule L1); left
// to right throughout when ICU cannot resolve them.
void resolve_levels(Paragraph &p, const Utf16 &text)
{
    p.levels.assign(p.size(), 0);
    UBiDi *const bidi = bidi_resolver();
    if (!bidi || text.units.size() > static_cast<std::size_t>(INT32_MAX)) return;
    UErrorCode status = U_ZERO_ERROR;
    ubidi_setPara(bidi, text.units.data(), static_cast<std::int32_t>(text.units.size()), UBIDI_DEFAULT_LTR, nullptr,
                  &status);
    const UBiDiLevel *const levels = U_SUCCESS(status) ? ubidi_getLevels(bidi, &status) : nullptr;
    if (U_SUCCESS(status) && levels) {
        for (std::size_t unit = 0; unit < text.units.size(); ++unit) p.levels[text.character_at[unit]] = levels[unit];
        p.right_to_left = (ubidi_getParaLevel(bidi) & 1) != 0;
    }
    // The resolver keeps no pointer into a text that is about to go.
    static const UChar nothing[1] = {0};
    status = U_ZERO_ERROR;
    ubidi_setPara(bidi, nothing, 0, UBIDI_DEFAULT_LTR, nullptr, &status);
}

struct BreakIteratorDeleter {
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

// ICU's line break iterator, opened when the first text is laid out and
// given each paragraph in turn; null when ICU cannot open it (its data
// missing), and lines then break only where a word is split.
UBreakIterator *line_breaker()
{
    static const std::unique_ptr<UBreakIterator, BreakIteratorDeleter> iterator([] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator *opened = ubrk_open(UBRK_LINE, "", nullptr, 0, &status);
        if (U_FAILURE(status)) {
            ubrk_close(opened);
            return static_cast<UBreakIterator *>(nullptr);
        }
        return opened;
    }());
    return iterator.get();
}

// The opportunities ICU finds in the paragraph's characters; each boundary
// it returns lies between two characters.
void find_breaks(Paragraph &p, const Utf16 &text)
{
    const std::size_t n = p.size();
    p.breaks.assign(n, 0);
    UBreakIterator *const breaker = line_breaker();
    if (!breaker || text.units.size() > static_cast<std::size_t>(INT32_MAX)) return;
    UErrorCode status = U_ZERO_ERROR;
    ubrk_setText(breaker, text.units.data(), static_cast<std::int32_t>(text.units.size()), &status);
    if (U_FAILURE(status)) return;
    for (std::int32_t at = ubrk_following(breaker, 0); at != UBRK_DONE; at = ubrk_next(breaker)) {
        const std::uint32_t after = text.character_at[static_cast<std::size_t>(at)];
        if (after > 0 && after < n) p.breaks[after - 1] = Paragraph::break_allowed;
    }
    // The iterator keeps no pointer into a text that is about to go.
    ubrk_setText(breaker, nullptr, 0, &status);
}

} // namespace

bool writes_no_spaces(std::uint32_t c)
{
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_LINE_BREAK) == U_LB_COMPLEX_CONTEXT;
}

char32_t next_character(std::string_view text, std::size_t &offset)
{
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(offset);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 1) return text[offset++] & 0x7F;
    char32_t value = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    if (length == 0 || offset + length > text.size()) {
        ++offset;
        return 0xFFFD;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(offset + i);
        if ((next & 0xC0) != 0x80) {
            ++offset;
            return 0xFFFD;
        }
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        ++offset;
        return 0xFFFD;
    }
    offset += length;
    return value;
}

const Run &Paragraph::run_of(std::size_t i) const
{
    return *std::partition_point(runs.begin(), runs.end() - 1, [&](const Run &run) { return run.end <= i; });
}

Paragraph shape_paragraph(InkFont &font, std::string_view text, std::size_t begin, std::size_t end)
{
    Paragraph p;
    for (std::size_t offset = begin; offset < end;) {
        const std::size_t start = offset;
        const char32_t character = next_character(text, offset);
        offset = std::min(offset, end);
        if (is_control(character)) continue;
        p.characters.push_back(character);
        p.byte_begin.push_back(static_cast<std::uint32_t>(start));
        p.byte_end.push_back(static_cast<std::uint32_t>(offset));
    }
    const std::size_t n = p.size();
    p.before.assign(n + 1, 0);
    p.boundary.assign(n + 1, Paragraph::cluster_start | Paragraph::safe_break);
    p.safe_at_or_before.assign(n + 1, 0);
    p.safe_at_or_after.assign(n + 1, static_cast<std::uint32_t>(n));
    if (n == 0) return p;

    // Directions and breaks see tabs as tabs (a segment separator; a break
    // after it); shaping sees a space.
    const Utf16 utf16 = to_utf16(p);
    resolve_levels(p, utf16);
    find_breaks(p, utf16);
    std::replace(p.characters.begin(), p.characters.end(), std::uint32_t{U'\t'}, std::uint32_t{U' '});
    itemize(font, p);

    std::vector<std::uint8_t> unsafe(n + 1, 0);
    std::vector<std::uint8_t> starts(n + 1, 0);
    const BufferPtr buffer = new_buffer();
    for (Run &run : p.runs) {
        run.glyph_begin = static_cast<std::uint32_t>(p.glyphs.size());
        shape(font, buffer.get(), run, p.characters.data(), static_cast<std::uint32_t>(n), run.begin, run.end, 0,
              p.glyphs, &unsafe);
        run.glyph_end = static_cast<std::uint32_t>(p.glyphs.size());
        unsafe[run.begin] = 0;
        starts[run.begin] = 1;
    }
    starts[n] = 1;
    std::vector<std::int64_t> advance(n, 0);
    for (const ShapedGlyph &glyph : p.glyphs) {
        advance[glyph.cluster] += glyph.advance;
        starts[glyph.cluster] = 1;
    }
    for (std::size_t i = 0; i <= n; ++i) {
        if (i > 0) p.before[i] = p.before[i - 1] + advance[i - 1];
        p.boundary[i] = static_cast<std::uint8_t>((starts[i] ? Paragraph::cluster_start : 0) |
                                                  (starts[i] && !unsafe[i] ? Paragraph::safe_break : 0));
    }
    for (std::size_t i = 0; i <= n; ++i)
        p.safe_at_or_before[i] = p.safe(i) ? static_cast<std::uint32_t>(i) : p.safe_at_or_before[i - 1];
    for (std::size_t i = n + 1; i-- > 0;)
        p.safe_at_or_after[i] = p.safe(i) ? static_cast<std::uint32_t>(i) : p.safe_at_or_after[i + 1];
    return p;
}

void shape_piece(InkFont &font, const Paragraph &paragraph, const Run &run, std::uint32_t begin, std::uint32_t end,
                 std::uint32_t context_begin, std::uint32_t context_end, bool hyphen, std::vector<ShapedGlyph> &out)
{
    // One buffer for the pieces a thread shapes, cleared for each.
    static thread_local const BufferPtr buffer = new_buffer();
    const std::uint32_t *text = paragraph.characters.data() + context_begin;
    std::vector<std::uint32_t> hyphenated;
    std::uint32_t added = 0; // a hyphen after the last character
    if (hyphen && end == context_end) {
        hyphenated.assign(text, text + (context_end - context_begin));
        if (hyphenated.back() == soft_hyphen) {
            hyphenated.back() = U'-';
        } else {
            hyphenated.push_back(U'-');
            added = 1;
        }
        text = hyphenated.data();
    }
    const std::size_t first = out.size();
    shape(font, buffer.get(), run, text, context_end - context_begin + added, begin - context_begin,
          end - context_begin + added, context_begin, out, nullptr);
    // The added hyphen belongs to the last character's cluster.
    for (std::size_t i = first; added && i < out.size(); ++i) out[i].cluster = std::min(out[i].cluster, end - 1);
}

} // namespace inkview
