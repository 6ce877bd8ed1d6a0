// The languages the information page speaks: one row per language with the
// device's code for it, the labels of the detail block, the words on the
// placeholder cover and those of the lines on the book's accessibility. The rows are plain constant text, so that anything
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

// The lines on the book's accessibility, after the eleven: their labels,
// and the short statements each line lists, parted by the separator.
struct AccessibilityWords {
    const char *reading, *conformance, *navigation, *rich_content, *hazards, *summary;
    const char *separator;
    // Reading: aloud or in braille, the pictures, the text's size, audio.
    const char *readable_aloud, *not_fully_readable_aloud, *not_readable_aloud, *pictures_described;
    const char *enlargeable_text, *fixed_layout, *synchronized_audio, *audio_only, *audio_clips;
    // Conformance: "WCAG 2.1 <level> AA", "<certified by> X (credential)".
    const char *level, *certified_by;
    const char *table_of_contents, *index, *headings, *page_numbers;
    const char *mathml, *described_math, *chemml, *latex, *long_descriptions, *closed_captions, *open_captions,
        *transcripts;
    const char *no_hazards, *unknown_hazards, *flashing, *motion_simulation, *sound, *no_flashing,
        *no_motion_simulation, *no_sound;
};

struct Language {
    const char *code; // the device's "language" value that selects it, matched exactly
    DetailLabels labels;
    PlaceholderWords placeholder;
    AccessibilityWords accessibility;
};

// The first row is the page's language when the device names none of them.
inline constexpr Language languages[] = {
    {"en",
     {"Serie", "Number", "Translator", "Illustrator", "Publication", "Date of publication", "Rights", "Source",
      "Subject(s)", "ISBN", "Language"},
     {"no", "cover"},
     {.reading = "Reading",
      .conformance = "Conformance",
      .navigation = "Navigation",
      .rich_content = "Rich content",
      .hazards = "Hazards",
      .summary = "Summary",
      .separator = ", ",
      .readable_aloud = "readable aloud or in braille",
      .not_fully_readable_aloud = "not fully readable aloud or in braille",
      .not_readable_aloud = "not readable aloud or in braille",
      .pictures_described = "pictures described",
      .enlargeable_text = "text can be enlarged",
      .fixed_layout = "fixed layout",
      .synchronized_audio = "audio synchronized with the text",
      .audio_only = "complete in audio",
      .audio_clips = "audio clips",
      .level = "level",
      .certified_by = "certified by",
      .table_of_contents = "table of contents",
      .index = "index",
      .headings = "headings",
      .page_numbers = "print page numbers",
      .mathml = "formulas in MathML",
      .described_math = "formulas described",
      .chemml = "chemistry in ChemML",
      .latex = "formulas in LaTeX",
      .long_descriptions = "figures described in full",
      .closed_captions = "captions that can be turned on",
      .open_captions = "captions in the video",
      .transcripts = "transcripts",
      .no_hazards = "none",
      .unknown_hazards = "not known",
      .flashing = "flashing",
      .motion_simulation = "motion simulation",
      .sound = "sound",
      .no_flashing = "no flashing",
      .no_motion_simulation = "no motion simulation",
      .no_sound = "no sound"}},
    {"fr",
     {"Série", "Tome", "Traduction", "Illustration", "Publication", "Date de publication", "Mention légale", "Source",
      "Thème(s)", "ISBN", "Langue"},
     {"pas de", "couverture"},
     {.reading = "Lecture",
      .conformance = "Conformité",
      .navigation = "Navigation",
      .rich_content = "Contenus enrichis",
      .hazards = "Risques",
      .summary = "Accessibilité",
      .separator = ", ",
      .readable_aloud = "lisible à voix haute ou en braille",
      .not_fully_readable_aloud = "pas entièrement lisible à voix haute ou en braille",
      .not_readable_aloud = "non lisible à voix haute ou en braille",
      .pictures_described = "images décrites",
      .enlargeable_text = "texte agrandissable",
      .fixed_layout = "mise en page fixe",
      .synchronized_audio = "audio synchronisé avec le texte",
      .audio_only = "intégralement en audio",
      .audio_clips = "extraits audio",
      .level = "niveau",
      .certified_by = "certifiée par",
      .table_of_contents = "table des matières",
      .index = "index",
      .headings = "titres",
      .page_numbers = "pagination de l’édition imprimée",
      .mathml = "formules en MathML",
      .described_math = "formules décrites",
      .chemml = "chimie en ChemML",
      .latex = "formules en LaTeX",
      .long_descriptions = "figures décrites en détail",
      .closed_captions = "sous-titres activables",
      .open_captions = "sous-titres incrustés",
      .transcripts = "transcriptions",
      .no_hazards = "aucun",
      .unknown_hazards = "non précisés",
      .flashing = "clignotements",
      .motion_simulation = "simulation de mouvement",
      .sound = "sons",
      .no_flashing = "sans clignotements",
      .no_motion_simulation = "sans simulation de mouvement",
      .no_sound = "sans son"}},
};

// The row whose code is configured exactly (letter case included), else the
// table's first row; a null value is no code.
const Language &language_for(const char *configured, std::span<const Language> table = languages);

} // namespace page
