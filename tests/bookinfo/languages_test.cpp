// The page's languages: which row the configured value selects, and the
// detail block composed with a row's labels, a row added in the test
// included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bookinfo.h"
#include "fixed_text.h"
#include "languages.h"
#include "page.h"

namespace {

// A language the program does not have: one row, its words and nothing
// else.
constexpr page::Language german{"de",
                                {"Reihe", "Band", "Übersetzung", "Illustration", "Verlag", "Erscheinungsjahr", "Rechte",
                                 "Quelle", "Schlagwörter", "ISBN", "Sprache"},
                                {"kein", "Umschlag"},
                                {.reading = "Lesen",
                                 .conformance = "Konformität",
                                 .navigation = "Navigation",
                                 .rich_content = "Reiche Inhalte",
                                 .hazards = "Gefahren",
                                 .summary = "Barrierefreiheit",
                                 .separator = ", ",
                                 .readable_aloud = "vorlesbar oder in Braille lesbar",
                                 .not_fully_readable_aloud = "nicht ganz vorlesbar",
                                 .not_readable_aloud = "nicht vorlesbar",
                                 .pictures_described = "Bilder beschrieben",
                                 .enlargeable_text = "Text vergrößerbar",
                                 .fixed_layout = "festes Layout",
                                 .synchronized_audio = "Audio zum Text",
                                 .audio_only = "ganz als Audio",
                                 .audio_clips = "Audioclips",
                                 .level = "Stufe",
                                 .certified_by = "zertifiziert von",
                                 .table_of_contents = "Inhaltsverzeichnis",
                                 .index = "Register",
                                 .headings = "Überschriften",
                                 .page_numbers = "Seitenzahlen der Druckausgabe",
                                 .mathml = "Formeln in MathML",
                                 .described_math = "Formeln beschrieben",
                                 .chemml = "Chemie in ChemML",
                                 .latex = "Formeln in LaTeX",
                                 .long_descriptions = "Abbildungen ausführlich beschrieben",
                                 .closed_captions = "zuschaltbare Untertitel",
                                 .open_captions = "eingebrannte Untertitel",
                                 .transcripts = "Transkripte",
                                 .no_hazards = "keine",
                                 .unknown_hazards = "unbekannt",
                                 .flashing = "Blitzen",
                                 .motion_simulation = "Bewegungssimulation",
                                 .sound = "Töne",
                                 .no_flashing = "kein Blitzen",
                                 .no_motion_simulation = "keine Bewegungssimulation",
                                 .no_sound = "keine Töne"}};

// The German row comes last, so the first row, which unknown codes fall back to, is still "en".
// The rows are copies: a result taken from this list can be compared by its code or words, not by
// its address in page::languages.
const std::vector<page::Language> with_german = {page::languages[0], page::languages[1], german};

struct ChoiceRow {
    const char *name;
    const char *configured; // null: no value
    const char *code;       // of the row chosen
};

class LanguageChoice : public testing::TestWithParam<ChoiceRow> {};

TEST_P(LanguageChoice, TakesTheRowOfTheExactCode)
{
    const ChoiceRow &row = GetParam();
    // language_for returns a reference into the table it is given, so the table has to outlive the
    // use of the result; with_german has static storage.
    EXPECT_STREQ(page::language_for(row.configured, with_german).code, row.code);
}

// German is in the list, so "DE" giving "en" shows that letter case counts; "fr_FR" and "f" show
// that no region is stripped and no prefix accepted. Null and "" count as no value. The names
// become parts of test names, where GoogleTest wants letters, digits or underscores and no
// duplicates, hence "WithRegion".
INSTANTIATE_TEST_SUITE_P(Values, LanguageChoice,
                         testing::Values(ChoiceRow{"English", "en", "en"}, ChoiceRow{"French", "fr", "fr"},
                                         ChoiceRow{"German", "de", "de"}, ChoiceRow{"Capitals", "DE", "en"},
                                         ChoiceRow{"WithRegion", "fr_FR", "en"}, ChoiceRow{"Prefix", "f", "en"},
                                         ChoiceRow{"Empty", "", "en"}, ChoiceRow{"Unknown", "it", "en"},
                                         ChoiceRow{"Null", nullptr, "en"}),
                         [](const auto &test) { return std::string(test.param.name); });

// The program's own table knows no German.
TEST(LanguageChoice, TheProgramsTableFallsBackToItsFirstRow)
{
    // Without a second argument the program's own table is searched. Comparing addresses is
    // stricter than comparing codes: the result must be the element itself, not a copy.
    EXPECT_EQ(&page::language_for("de"), &page::languages[0]);
    EXPECT_EQ(&page::language_for("fr"), &page::languages[1]);
}

// Clearing the whole record first keeps fields set by an earlier test out of the block. The eleven
// values all differ, so a label printed beside the wrong field changes the text and fails the
// comparison.
void fill_all_details()
{
    BookMetadata = {};
    // The member pointers are typed for char[1024], so a field given another size stops this table
    // from compiling.
    const std::pair<char(BookMetadataRecord::*)[1024], const char *> fields[] = {
        {&BookMetadataRecord::series, "S"},      {&BookMetadataRecord::series_index, "2"},
        {&BookMetadataRecord::translators, "T"}, {&BookMetadataRecord::illustrators, "I"},
        {&BookMetadataRecord::publisher, "P"},   {&BookMetadataRecord::date, "1871"},
        {&BookMetadataRecord::rights, "R"},      {&BookMetadataRecord::source, "So"},
        {&BookMetadataRecord::subjects, "A, B"}, {&BookMetadataRecord::isbn, "978-3"},
        {&BookMetadataRecord::language, "fr"},
    };
    // BookMetadata.*field is the array itself, not a pointer, so its size is still part of the
    // type handed to text::assign.
    for (const auto &[field, value] : fields) text::assign(BookMetadata.*field, value);
}

// The registered test keeps only the pointer to the language, so it has to refer to a row of
// static storage, not to a local one.
struct BlockRow {
    const char *name;
    const page::Language *language;
    const char *block;
};

class DetailBlock : public testing::TestWithParam<BlockRow> {};

// Every line is the row's label, " : ", the field and a newline, in the
// block's fixed order, whichever row gives the labels.
TEST_P(DetailBlock, CarriesTheRowsLabels)
{
    const BlockRow &row = GetParam();
    // compose_info_block is given only the language; the fields come from the global BookMetadata,
    // which therefore has to be filled before the call.
    fill_all_details();
    page::compose_info_block(*row.language);
    EXPECT_STREQ(InfoBlock, row.block);
}

// Each block has eleven lines, one for each label, in the order of the labels in the row: German
// starts with "Reihe", "Band", "Übersetzung". The values "A, B" and "fr" come out as stored,
// whatever the page's language. A new label or another order means changing all three texts.
INSTANTIATE_TEST_SUITE_P(
    Languages, DetailBlock,
    testing::Values(BlockRow{"English", &page::languages[0],
                             "Serie : S\nNumber : 2\nTranslator : T\nIllustrator : I\nPublication : P\n"
                             "Date of publication : 1871\nRights : R\nSource : So\nSubject(s) : A, B\n"
                             "ISBN : 978-3\nLanguage : fr\n"},
                    BlockRow{"French", &page::languages[1],
                             "Série : S\nTome : 2\nTraduction : T\nIllustration : I\nPublication : P\n"
                             "Date de publication : 1871\nMention légale : R\nSource : So\nThème(s) : A, B\n"
                             "ISBN : 978-3\nLangue : fr\n"},
                    BlockRow{"German", &german,
                             "Reihe : S\nBand : 2\nÜbersetzung : T\nIllustration : I\nVerlag : P\n"
                             "Erscheinungsjahr : 1871\nRechte : R\nQuelle : So\nSchlagwörter : A, B\n"
                             "ISBN : 978-3\nSprache : fr\n"}),
    [](const auto &test) { return std::string(test.param.name); });

struct WordsRow {
    const char *code;
    const char *first_line, *second_line;
};

// The words the placeholder pictures are drawn with.
TEST(PlaceholderWords, AreThoseOfEachRow)
{
    // The codes go through language_for, so a German row that was not found would show up here as
    // "no" and "cover" instead of "kein" and "Umschlag".
    const WordsRow rows[] = {{"en", "no", "cover"}, {"fr", "pas de", "couverture"}, {"de", "kein", "Umschlag"}};
    for (const WordsRow &row : rows) {
        const page::Language &language = page::language_for(row.code, with_german);
        EXPECT_STREQ(language.placeholder.first_line, row.first_line) << row.code;
        EXPECT_STREQ(language.placeholder.second_line, row.second_line) << row.code;
    }
}

} // namespace
