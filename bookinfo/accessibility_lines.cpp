// The accessibility lines, composed from the declarations' flags the way
// publishers' accessibility statements are meant to be shown: a few plain
// statements, each said only when the book declares what it rests on.
#include "accessibility_lines.h"

#include <memory>
#include <string_view>
#include <vector>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include "accessibility.h"
#include "fixed_text.h"
#include "languages.h"

namespace page {

namespace {

using accessibility::has;

// The statements of one line, parted by the language's separator.
class Statements {
public:
    explicit Statements(const AccessibilityWords &words) : words_(words) {}
    void add(const char *statement)
    {
        if (!text_.empty()) text_ += words_.separator;
        text_ += statement;
    }
    void add_if(bool condition, const char *statement)
    {
        if (condition) add(statement);
    }
    void add(const std::string &statement) { add(statement.c_str()); }
    const std::string &text() const { return text_; }

private:
    const AccessibilityWords &words_;
    std::string text_;
};

bool feature(accessibility::Feature which) { return has(BookAccessibility.features, which); }
bool hazard(accessibility::Hazard which) { return has(BookAccessibility.hazards, which); }

// Whether the book can be read without seeing it: all of it when text
// alone suffices; not fully when only text alternatives of its pictures
// or some text are declared; not at all when its modes hold no text.
const char *nonvisual_reading(const AccessibilityWords &w)
{
    const BookAccessibilityRecord &a = BookAccessibility;
    if (a.sufficient_alone & accessibility::textual) return w.readable_aloud;
    const bool alternatives = feature(accessibility::alternative_text) || feature(accessibility::long_description) ||
                              feature(accessibility::described_math) || feature(accessibility::transcript);
    if (alternatives || (a.access_modes & accessibility::textual)) return w.not_fully_readable_aloud;
    if (a.access_modes != 0) return w.not_readable_aloud;
    return nullptr;
}

const char *prerecorded_audio(const AccessibilityWords &w)
{
    const BookAccessibilityRecord &a = BookAccessibility;
    if (feature(accessibility::synchronized_audio_text)) return w.synchronized_audio;
    if (a.sufficient_alone & accessibility::auditory) return w.audio_only;
    if (a.access_modes & accessibility::auditory) return w.audio_clips;
    return nullptr;
}

std::string reading(const AccessibilityWords &w)
{
    Statements line(w);
    if (const char *statement = nonvisual_reading(w)) line.add(statement);
    line.add_if(feature(accessibility::alternative_text) || feature(accessibility::long_description),
                w.pictures_described);
    line.add(BookAccessibility.fixed_layout ? w.fixed_layout : w.enlargeable_text);
    if (const char *statement = prerecorded_audio(w)) line.add(statement);
    return line.text();
}

// "WCAG 2.1 level AA", then "certified by X (credential)".
std::string conformance(const AccessibilityWords &w)
{
    const BookAccessibilityRecord &a = BookAccessibility;
    Statements line(w);
    if (const accessibility::Conformance &claim = a.conformance; claim.level != 0) {
        const std::string version = std::to_string(claim.wcag / 10) + "." + std::to_string(claim.wcag % 10);
        line.add("WCAG " + version + " " + w.level + " " + std::string(claim.level, 'A'));
    }
    if (!text::empty(a.certifiers)) {
        std::string certified = std::string(w.certified_by) + " " + a.certifiers;
        if (!text::empty(a.credentials)) certified += std::string(" (") + a.credentials + ")";
        line.add(certified);
    }
    return line.text();
}

struct FeatureWord {
    accessibility::Feature feature;
    const char *AccessibilityWords::*word;
};

constexpr FeatureWord navigation_words[] = {
    {accessibility::table_of_contents, &AccessibilityWords::table_of_contents},
    {accessibility::index, &AccessibilityWords::index},
    {accessibility::structural_navigation, &AccessibilityWords::headings},
    {accessibility::page_navigation, &AccessibilityWords::page_numbers},
};

constexpr FeatureWord rich_content_words[] = {
    {accessibility::mathml, &AccessibilityWords::mathml},
    {accessibility::described_math, &AccessibilityWords::described_math},
    {accessibility::chemml, &AccessibilityWords::chemml},
    {accessibility::latex, &AccessibilityWords::latex},
    {accessibility::long_description, &AccessibilityWords::long_descriptions},
    {accessibility::closed_captions, &AccessibilityWords::closed_captions},
    {accessibility::open_captions, &AccessibilityWords::open_captions},
    {accessibility::transcript, &AccessibilityWords::transcripts},
};

std::string features(const AccessibilityWords &w, std::span<const FeatureWord> rows)
{
    Statements line(w);
    for (const FeatureWord &row : rows) line.add_if(feature(row.feature), w.*row.word);
    return line.text();
}

struct HazardWords {
    accessibility::Hazard present, absent;
    const char *AccessibilityWords::*present_word;
    const char *AccessibilityWords::*absent_word;
};

constexpr HazardWords hazard_rows[] = {
    {accessibility::flashing, accessibility::no_flashing, &AccessibilityWords::flashing,
     &AccessibilityWords::no_flashing},
    {accessibility::motion_simulation, accessibility::no_motion_simulation, &AccessibilityWords::motion_simulation,
     &AccessibilityWords::no_motion_simulation},
    {accessibility::sound, accessibility::no_sound, &AccessibilityWords::sound, &AccessibilityWords::no_sound},
};

// The hazards present, then those declared absent; "none" when the book
// says so or declares each absent, "not known" when it says only that. A
// hazard declared both present and absent counts as present.
std::string hazards(const AccessibilityWords &w)
{
    bool any_present = false, all_absent = true;
    for (const HazardWords &row : hazard_rows) {
        any_present = any_present || hazard(row.present);
        all_absent = all_absent && hazard(row.absent) && !hazard(row.present);
    }
    Statements line(w);
    if (!any_present && (hazard(accessibility::no_hazard) || all_absent)) {
        line.add(w.no_hazards);
        return line.text();
    }
    for (const HazardWords &row : hazard_rows) line.add_if(hazard(row.present), w.*row.present_word);
    for (const HazardWords &row : hazard_rows)
        line.add_if(hazard(row.absent) && !hazard(row.present), w.*row.absent_word);
    if (line.text().empty() && hazard(accessibility::unknown_hazards)) line.add(w.unknown_hazards);
    return line.text();
}

void append_line(std::span<char> block, const char *label, const std::string &text)
{
    if (text.empty()) return;
    text::append(block, label);
    text::append(block, " : ");
    text::append(block, text);
    text::append(block, "\n");
}

constexpr std::string_view ellipsis = "\u2026";

struct BreakIteratorClose {
    void operator()(UBreakIterator *iterator) const noexcept { ubrk_close(iterator); }
};
struct TextClose {
    void operator()(UText *text) const noexcept { utext_close(text); }
};

// The places the summary may be cut: words[k] is the length of its first
// k + 1 pieces, a piece ending where ICU's line break rules let a line end
// (after a word and its space in most scripts, between two ideographs in
// Japanese or Chinese), its trailing spaces not counted. Its white space is
// already single spaces. Without the rules, it is cut at spaces alone.
std::vector<std::size_t> word_ends(std::string_view summary)
{
    std::vector<std::size_t> breaks;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, TextClose> utf8(
        utext_openUTF8(nullptr, summary.data(), static_cast<int64_t>(summary.size()), &status));
    const std::unique_ptr<UBreakIterator, BreakIteratorClose> lines(ubrk_open(UBRK_LINE, nullptr, nullptr, 0, &status));
    if (U_SUCCESS(status)) ubrk_setUText(lines.get(), utf8.get(), &status);
    if (U_SUCCESS(status))
        for (int32_t at = ubrk_following(lines.get(), 0); at != UBRK_DONE; at = ubrk_next(lines.get()))
            breaks.push_back(static_cast<std::size_t>(at));
    else
        for (std::size_t at = summary.find(' '); at != std::string_view::npos; at = summary.find(' ', at + 1))
            breaks.push_back(at + 1);
    breaks.push_back(summary.size());
    std::vector<std::size_t> ends;
    for (std::size_t end : breaks) {
        while (end > 0 && summary[end - 1] == ' ') --end;
        if (end > 0 && (ends.empty() || end > ends.back())) ends.push_back(end);
    }
    return ends;
}

} // namespace

std::string summary_line(const char *label, std::string_view summary, bool was_cut, const MeasureText &measure)
{
    const std::string start = std::string(label) + " : ";
    std::string whole = start + std::string(summary);
    const int three_lines = measure ? measure("A\nA\nA") : 0;
    if (!was_cut && (!measure || measure(whole.c_str()) <= three_lines)) return whole;
    std::vector<std::size_t> ends = word_ends(summary);
    // A summary cut on reading may end inside a word.
    if (was_cut && !ends.empty()) ends.pop_back();
    auto kept = [&](std::size_t words) {
        return start + std::string(summary.substr(0, words ? ends[words - 1] : 0)) + std::string(ellipsis);
    };
    if (!measure) return kept(ends.size());
    // The most words that still fit, found by halving: the height grows
    // with the words kept.
    std::size_t fits = 0, fails = ends.size() + 1;
    while (fails - fits > 1) {
        const std::size_t middle = fits + (fails - fits) / 2;
        if (measure(kept(middle).c_str()) <= three_lines)
            fits = middle;
        else
            fails = middle;
    }
    return kept(fits);
}

void append_accessibility_lines(std::span<char> block, const Language &language, const MeasureText &measure)
{
    const BookAccessibilityRecord &a = BookAccessibility;
    if (!a.declared) return;
    const AccessibilityWords &w = language.accessibility;
    append_line(block, w.reading, reading(w));
    append_line(block, w.conformance, conformance(w));
    append_line(block, w.navigation, features(w, navigation_words));
    append_line(block, w.rich_content, features(w, rich_content_words));
    append_line(block, w.hazards, hazards(w));
    if (text::empty(a.summary)) return;
    text::append(block, summary_line(w.summary, a.summary, a.summary_cut, measure));
    text::append(block, "\n");
}

} // namespace page
