// The languages the information page speaks: one row per language with the
// device's code for it, the labels of the detail block and the words on
// the placeholder cover. The rows are plain constant text, so that anything
// that needs the words (the page, the artwork) reads them from here; a new
// language is one more row.
#pragma once

#include <span>

namespace page {

// The labels of the eleven detail lines, one member per line.
struct DetailLabels {
    const char *series;
    const char *series_index;
    const char *translators;
    const char *illustrators;
    const char *publisher;
    const char *date;
    const char *rights;
    const char *source;
    const char *subjects;
    const char *isbn;
    const char *language;
};

// The words on the placeholder cover's screen, as its two lines.
struct PlaceholderWords {
    const char *first_line;
    const char *second_line;
};

struct Language {
    const char *code; // the device's "language" value that selects it, matched exactly
    DetailLabels labels;
    PlaceholderWords placeholder;
};

// The first row is the page's language when the device names none of them.
inline constexpr Language languages[] = {
    {"en",
     {"Serie", "Number", "Translator", "Illustrator", "Publication", "Date of publication", "Rights", "Source",
      "Subject(s)", "ISBN", "Language"},
     {"no", "cover"}},
    {"fr",
     {"Série", "Tome", "Traduction", "Illustration", "Publication", "Date de publication", "Mention légale", "Source",
      "Thème(s)", "ISBN", "Langue"},
     {"pas de", "couverture"}},
};

// The row whose code is configured exactly (letter case included), else the
// table's first row; a null value is no code.
const Language &language_for(const char *configured, std::span<const Language> table = languages);

} // namespace page
