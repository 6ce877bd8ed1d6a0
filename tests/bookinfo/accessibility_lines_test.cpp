// The accessibility lines of the detail block, composed from the record
// the reader fills, in English and French: which statements each
// declaration calls for, that nothing appears for a book that declares
// nothing, and the summary cut after a word, with an ellipsis, once it
// would take more than three lines.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "accessibility.h"
#include "accessibility_lines.h"
#include "languages.h"

namespace {

using accessibility::Feature;
using accessibility::Hazard;

// What a row declares, in a form that designated initializers can fill. The defaults stand for a
// book that declares something but gives no details, so a row names only the fields it is about,
// in the order they have here. The strings default to "" rather than null because fill copies them
// with strcpy.
struct Declared {
    std::uint8_t modes = 0, sufficient = 0;
    std::vector<Feature> features{};
    std::vector<Hazard> hazards{};
    accessibility::Conformance conformance{};
    const char *certifiers = "", *credentials = "", *summary = "";
    bool fixed_layout = false;
    bool declared = true;
};

// Puts the declaration into the global record from which the lines are composed. It has to run
// before lines(), which takes only the language and reads whatever the record holds at that
// moment.
void fill(const Declared &d)
{
    // Clears what the row before left. The loops below only add bits, so without this a feature or
    // hazard would carry over into the next row.
    std::memset(&BookAccessibility, 0, sizeof BookAccessibility);
    BookAccessibilityRecord &a = BookAccessibility;
    a.declared = d.declared;
    a.access_modes = d.modes;
    a.sufficient_alone = d.sufficient;
    // A Feature or Hazard is a bit's position, so the value 3 sets the bit worth 8. The access
    // modes above are already masks, which rows join with |, and are copied as they are.
    for (const Feature f : d.features) a.features |= 1u << f;
    for (const Hazard h : d.hazards) a.hazards |= 1u << h;
    a.conformance = d.conformance;
    std::strcpy(a.certifiers, d.certifiers);
    std::strcpy(a.credentials, d.credentials);
    std::strcpy(a.summary, d.summary);
    a.fixed_layout = d.fixed_layout;
}

std::string lines(const page::Language &language)
{
    // Starts as an empty string because the lines are appended to what the block already holds;
    // the result is then just what this call added.
    char block[8192] = "";
    page::append_accessibility_lines(block, language, {});
    return block;
}

// One declaration with the whole block expected in each language. The comparison is exact, so the
// order of lines and statements, the punctuation and the final newlines all count.
struct LinesRow {
    const char *name;
    Declared declared;
    const char *english;
    const char *french;
};

using namespace accessibility;

// The first row sets fixed_layout, which would give a statement by itself, to show that an
// undeclared record yields nothing at all. Every declared row without fixed layout expects "text
// can be enlarged", even when its subject is something else. Several rows list features out of
// order, since the output follows its own order and not the declaration's. The name
// accessibility::index is written in full because C string headers can declare a global function
// index, which would make the short name ambiguous.
const LinesRow lines_rows[] = {
    {"nothing declared", {.fixed_layout = true, .declared = false}, "", ""},
    {"a book as the best ones declare it",
     {.modes = textual,
      .sufficient = textual,
      .features = {alternative_text, display_transformability, table_of_contents, structural_navigation},
      .hazards = {no_hazard},
      .conformance = {2, 22, 11},
      .certifiers = "Standard Ebooks",
      .summary = "This publication conforms to WCAG 2.2 Level AA."},
     "Reading : readable aloud or in braille, pictures described, text can be enlarged\n"
     "Conformance : WCAG 2.2 level AA, certified by Standard Ebooks\n"
     "Navigation : table of contents, headings\n"
     "Hazards : none\n"
     "Summary : This publication conforms to WCAG 2.2 Level AA.\n",
     "Lecture : lisible à voix haute ou en braille, images décrites, texte agrandissable\n"
     "Conformité : WCAG 2.2 niveau AA, certifiée par Standard Ebooks\n"
     "Navigation : table des matières, titres\n"
     "Risques : aucun\n"
     "Accessibilité : This publication conforms to WCAG 2.2 Level AA.\n"},
    {"text alternatives alone",
     {.features = {long_description}},
     "Reading : not fully readable aloud or in braille, pictures described, text can be enlarged\n"
     "Rich content : figures described in full\n",
     "Lecture : pas entièrement lisible à voix haute ou en braille, images décrites, texte agrandissable\n"
     "Contenus enrichis : figures décrites en détail\n"},
    {"text among the modes, not sufficient alone",
     {.modes = textual | visual, .sufficient = 0},
     "Reading : not fully readable aloud or in braille, text can be enlarged\n",
     "Lecture : pas entièrement lisible à voix haute ou en braille, texte agrandissable\n"},
    {"pictures only, fixed layout",
     {.modes = visual, .fixed_layout = true},
     "Reading : not readable aloud or in braille, fixed layout\n",
     "Lecture : non lisible à voix haute ou en braille, mise en page fixe\n"},
    {"visual sufficient alone says nothing of reading aloud",
     {.sufficient = visual},
     "Reading : text can be enlarged\n",
     "Lecture : texte agrandissable\n"},
    {"audio synchronized with the text",
     {.modes = auditory | textual, .sufficient = auditory | textual, .features = {synchronized_audio_text}},
     "Reading : readable aloud or in braille, text can be enlarged, audio synchronized with the text\n",
     "Lecture : lisible à voix haute ou en braille, texte agrandissable, audio synchronisé avec le texte\n"},
    {"audio sufficient alone",
     {.modes = auditory, .sufficient = auditory},
     "Reading : not readable aloud or in braille, text can be enlarged, complete in audio\n",
     "Lecture : non lisible à voix haute ou en braille, texte agrandissable, intégralement en audio\n"},
    {"audio among the modes",
     {.modes = auditory | textual},
     "Reading : not fully readable aloud or in braille, text can be enlarged, audio clips\n",
     "Lecture : pas entièrement lisible à voix haute ou en braille, texte agrandissable, extraits audio\n"},
    {"conformance at level A of WCAG 2.0",
     {.conformance = {1, 20, 10}},
     "Reading : text can be enlarged\nConformance : WCAG 2.0 level A\n",
     "Lecture : texte agrandissable\nConformité : WCAG 2.0 niveau A\n"},
    {"conformance at level AAA of WCAG 2.1, certified with a credential",
     {.conformance = {3, 21, 11}, .certifiers = "A, B", .credentials = "C"},
     "Reading : text can be enlarged\nConformance : WCAG 2.1 level AAA, certified by A, B (C)\n",
     "Lecture : texte agrandissable\nConformité : WCAG 2.1 niveau AAA, certifiée par A, B (C)\n"},
    {"a certifier without a claim",
     {.certifiers = "Agency"},
     "Reading : text can be enlarged\nConformance : certified by Agency\n",
     "Lecture : texte agrandissable\nConformité : certifiée par Agency\n"},
    {"a credential without a certifier",
     {.credentials = "C"},
     "Reading : text can be enlarged\n",
     "Lecture : texte agrandissable\n"},
    {"every way to move",
     {.features = {page_navigation, accessibility::index, structural_navigation, table_of_contents}},
     "Reading : text can be enlarged\nNavigation : table of contents, index, headings, print page numbers\n",
     "Lecture : texte agrandissable\n"
     "Navigation : table des matières, index, titres, pagination de l’édition imprimée\n"},
    {"every rich content",
     {.features = {transcript, open_captions, closed_captions, latex, chemml, described_math, mathml}},
     "Reading : not fully readable aloud or in braille, text can be enlarged\n"
     "Rich content : formulas in MathML, formulas described, chemistry in ChemML, formulas in LaTeX, "
     "captions that can be turned on, captions in the video, transcripts\n",
     "Lecture : pas entièrement lisible à voix haute ou en braille, texte agrandissable\n"
     "Contenus enrichis : formules en MathML, formules décrites, chimie en ChemML, formules en LaTeX, "
     "sous-titres activables, sous-titres incrustés, transcriptions\n"},
};

TEST(AccessibilityLines, StatementsOfEachDeclaration)
{
    for (const LinesRow &row : lines_rows) {
        // Names the row in a failure message, as all rows share the same two expectations.
        SCOPED_TRACE(row.name);
        fill(row.declared);
        // Both languages are composed from a single fill, so composing the lines must leave the
        // record as it was. The test relies on English being entry 0 and French entry 1.
        EXPECT_EQ(lines(page::languages[0]), row.english);
        EXPECT_EQ(lines(page::languages[1]), row.french);
    }
}

// Holds only the statements; the test adds the label and the newline, or expects no line at all
// for "".
struct HazardRow {
    std::vector<Hazard> hazards;
    const char *english; // the Hazards line's statements; "" for no line
    const char *french;
};

// The rows fix how declarations combine. Denying all three hazards reads the same as no_hazard,
// but denying two lists them. A hazard that is present wins over its own denial and over
// no_hazard. Unknown hazards are mentioned only when nothing more definite is declared. Statements
// come as flashing, motion, sound, whatever the order declared.
const HazardRow hazard_rows[] = {
    {{no_hazard}, "none", "aucun"},
    {{no_flashing, no_motion_simulation, no_sound}, "none", "aucun"},
    {{no_flashing, no_sound}, "no flashing, no sound", "sans clignotements, sans son"},
    {{flashing, no_sound}, "flashing, no sound", "clignotements, sans son"},
    {{sound, motion_simulation, flashing},
     "flashing, motion simulation, sound",
     "clignotements, simulation de mouvement, sons"},
    {{flashing, no_flashing}, "flashing", "clignotements"},
    {{no_hazard, sound}, "sound", "sons"},
    {{unknown_hazards}, "not known", "non précisés"},
    {{unknown_hazards, no_motion_simulation}, "no motion simulation", "sans simulation de mouvement"},
    {{}, "", ""},
};

TEST(AccessibilityLines, Hazards)
{
    for (const HazardRow &row : hazard_rows) {
        SCOPED_TRACE(row.english);
        // The record counts as declared by default, so a Reading line comes out for every row,
        // even the one without hazards. That is why both expectations begin with it.
        fill({.hazards = row.hazards});
        const std::string reading_en = "Reading : text can be enlarged\n",
                          reading_fr = "Lecture : texte agrandissable\n";
        EXPECT_EQ(lines(page::languages[0]),
                  reading_en + (*row.english ? "Hazards : " + std::string(row.english) + "\n" : ""));
        EXPECT_EQ(lines(page::languages[1]),
                  reading_fr + (*row.french ? "Risques : " + std::string(row.french) + "\n" : ""));
    }
}

// A model of the block: lines of width characters, broken at spaces (a
// word longer than a line takes lines of its own), 10 pixels each; a
// newline starts a line. The ellipsis counts as one character.
page::MeasureText measure_in_lines_of(std::size_t width, std::vector<std::string> *measured = nullptr)
{
    // The callable gives a height in pixels, as a page would. It keeps the pointer to the caller's
    // list and adds each text it is asked about, so the list must outlive it.
    return [width, measured](const char *text) {
        if (measured) measured->emplace_back(text);
        std::string line_text(text);
        // The ellipsis is three bytes in UTF-8 and would otherwise count as three columns. Other
        // characters are not converted: an ideograph of three bytes takes three columns in this
        // model.
        for (std::size_t at; (at = line_text.find("\u2026")) != std::string::npos;) line_text.replace(at, 3, ".");
        int lines = 0;
        std::size_t start = 0;
        // With <= an empty text still counts as one line, and a newline at the very end opens one
        // more. The last pass leaves start at size + 1, which ends the loop.
        while (start <= line_text.size()) {
            // find gives npos, the largest value, when no newline is left, so the minimum is then
            // the end of the text. The search for spaces below works the same way.
            const std::size_t end = std::min(line_text.find('\n', start), line_text.size());
            const std::string paragraph = line_text.substr(start, end - start);
            std::size_t used = 0;
            int paragraph_lines = 1;
            std::size_t word_start = 0;
            while (word_start <= paragraph.size()) {
                const std::size_t word_end = std::min(paragraph.find(' ', word_start), paragraph.size());
                const std::size_t word = word_end - word_start;
                // A word moves to a new line when it does not fit after a space: at width 40 with
                // 39 used, a word of two would need 42. The first word of a line never moves,
                // since an empty line would not help it.
                if (used > 0 && used + 1 + word > width) {
                    ++paragraph_lines;
                    used = 0;
                }
                used += (used > 0 ? 1 : 0) + word;
                // Splits a word longer than a line: 60 characters at width 40 add one line and
                // leave 20 used, after which the next word may follow.
                while (used > width) {
                    ++paragraph_lines;
                    used -= width;
                }
                word_start = word_end + 1;
            }
            lines += paragraph_lines;
            start = end + 1;
        }
        return lines * 10;
    };
}

// Words of two characters, since the digit starts again after w9: words(3) is "w0 w1 w2". The text
// is therefore 3 * count - 1 characters long, which makes the line widths below easy to work out.
std::string words(std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + std::string("w") + std::to_string(i % 10);
    return text;
}

// Repeats a whole string, as an ideograph of several bytes needs; the std::string constructor with
// a count repeats a single char.
std::string repeated(const std::string &text, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += text;
    return out;
}

// A summary and the line expected for it. was_cut says that the text was already shortened when it
// was read, so its last word may be a fragment; width is in the model's columns.
struct SummaryRow {
    const char *name;
    std::string summary;
    bool was_cut;
    std::size_t width;
    std::string line;
};

// At width 40 the three lines hold 10, 13 and 13 words, so 36 fit, and the third line's 38 columns
// leave room for the ellipsis. For ideographs, "Summary :" fills the first line alone; 26 of them
// with the ellipsis take 79 columns, 40 and 39 on the next two, while 27 would need a fourth line.
// In the mixed row, 20 ideographs leave 20 columns used on the third line, and six words with the
// ellipsis bring it to 39.
const SummaryRow summary_rows[] = {
    {"fits in one line", "Short.", false, 40, "Summary : Short."},
    // Lines of "Summary : w0 ... w9" (39 characters), then of 13 words (38).
    {"fits in exactly three lines", words(36), false, 40, "Summary : " + words(36)},
    {"a word more takes a fourth: the ellipsis takes its place", words(37), false, 40,
     "Summary : " + words(36) + "\u2026"},
    {"two words more", words(38), false, 40, "Summary : " + words(36) + "\u2026"},
    {"2,000 characters", std::string(1000, 'x').replace(10, 1, " ").replace(500, 1, " ") + std::string(1000, 'y'),
     false, 40, "Summary : " + std::string(10, 'x') + "\u2026"},
    {"cut on reading, the rest fits", "Begun and cu", true, 40, "Summary : Begun and\u2026"},
    {"cut on reading within its first word", "Begun", true, 40, "Summary : \u2026"},
    {"no word fits", std::string(200, 'z'), false, 20, "Summary : \u2026"},
    // Japanese and Chinese set no spaces between words: a line may break
    // between any two ideographs, and so may the cut (three bytes each).
    {"a script without spaces", repeated("\u6f22", 60), false, 40, "Summary : " + repeated("\u6f22", 26) + "\u2026"},
    {"a script without spaces, then spaces", repeated("\u6f22", 20) + " " + words(20), false, 40,
     "Summary : " + repeated("\u6f22", 20) + " " + words(6) + "\u2026"},
};

TEST(AccessibilityLines, SummaryCutAfterAWordPastThreeLines)
{
    for (const SummaryRow &row : summary_rows) {
        SCOPED_TRACE(row.name);
        const std::string line =
            page::summary_line("Summary", row.summary, row.was_cut, measure_in_lines_of(row.width));
        EXPECT_EQ(line, row.line);
        // Checks the limit itself, apart from the expected text: three lines of 10 pixels,
        // ellipsis included. A row whose expected line was worked out wrongly fails here.
        EXPECT_LE(measure_in_lines_of(row.width)(line.c_str()), 30);
    }
}

// With the model, the cut keeps the most words that fit: one more would
// not; and the halving measures a few candidates, not every one.
TEST(AccessibilityLines, SummaryKeepsTheMostWordsThatFit)
{
    // Widths from barely more than the label to nearly eight times its length, so that the cut
    // falls at very different places in the same summary.
    for (std::size_t width : {12u, 25u, 40u, 77u}) {
        SCOPED_TRACE(width);
        // 1,199 characters, far more than three lines hold even at width 77, so every width forces
        // a cut.
        const std::string summary = words(400);
        // A new list for each width, so that the count at the end covers one call only.
        std::vector<std::string> measured;
        const std::string line = page::summary_line("Summary", summary, false, measure_in_lines_of(width, &measured));
        // The steps below take the line apart by position and would mean nothing without the
        // ellipsis, hence ASSERT and not EXPECT.
        ASSERT_TRUE(line.ends_with("\u2026"));
        // Removes the 10 characters of "Summary : " in front and the 3 bytes of the ellipsis
        // behind, leaving the part of the summary that was kept.
        const std::string kept = line.substr(10, line.size() - 10 - 3);
        ASSERT_TRUE(summary.starts_with(kept));
        // A space right after the kept part shows that the cut fell at the end of a word and not
        // inside one.
        ASSERT_EQ(summary[kept.size()], ' ');
        // The search starts past that space, so it finds the end of the next word; the minimum
        // covers the summary's last word, which no space follows.
        const std::size_t next_end = std::min(summary.find(' ', kept.size() + 1), summary.size());
        const std::string longer = "Summary : " + summary.substr(0, next_end) + "\u2026";
        // One more word with its ellipsis has to need a fourth line. Adding words never lowers the
        // height in this model, so this is enough to show that no longer cut would fit.
        EXPECT_GT(measure_in_lines_of(width)(longer.c_str()), 30);
        // Halving 400 word ends takes about 9 steps, as 2^9 is 512, and the limit leaves a few
        // measurements to spare. Dropping words one at a time from the end would take hundreds.
        EXPECT_LE(measured.size(), 14u);
    }
}

// Without a measure (no page to set it on) the summary is whole, but one
// cut on reading still ends in an ellipsis after its last whole word.
TEST(AccessibilityLines, SummaryWithoutAMeasure)
{
    EXPECT_EQ(page::summary_line("S", words(400), false, {}), "S : " + words(400));
    // The third argument marks "thr" as a possible fragment, so it is dropped although nothing
    // limits the height; the call above keeps its last word because its text was not cut.
    EXPECT_EQ(page::summary_line("S", "one two thr", true, {}), "S : one two\u2026");
}

} // namespace
