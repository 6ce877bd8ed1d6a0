// What a book declares of its accessibility, as its package document says
// it with the schema.org properties of the accessibility vocabulary:
//
//   <meta property="schema:accessModeSufficient">textual</meta>      EPUB 3
//   <meta name="schema:accessibilityHazard" content="none"/>         EPUB 2
//   <link rel="dcterms:conformsTo" href="http://www.idpf.org/...#wcag-aa"/>
//
// Each property's values come from a closed vocabulary; the reader keeps
// the values it knows as flags and ignores every other one, so nothing a
// book writes there reaches the page as it was written. Only the
// certifier, its credential and the summary are free texts.
#pragma once

#include <cstdint>

#include <libxml/tree.h>

namespace accessibility {

// The ways of perceiving the content (access modes), as flags.
enum Mode : std::uint8_t {
    textual = 1,
    visual = 2,
    auditory = 4,
    tactile = 8,
};

// The features the page speaks of, as bit positions.
enum Feature : std::uint8_t {
    alternative_text,
    long_description,
    described_math,
    transcript,
    display_transformability,
    synchronized_audio_text,
    table_of_contents,
    index,
    structural_navigation,
    page_navigation, // pageNavigation or printPageNumbers
    mathml,
    chemml,
    latex,
    closed_captions,
    open_captions,
};

// The hazards' vocabulary, as bit positions.
enum Hazard : std::uint8_t {
    flashing,
    no_flashing,
    motion_simulation,
    no_motion_simulation,
    sound,
    no_sound,
    no_hazard, // "none"
    unknown_hazards,
};

// A conformance claim in numbers: EPUB Accessibility 1.1 (11) with WCAG 2.2
// (22) at level AA (2). Zero: no claim.
struct Conformance {
    std::uint8_t level;
    std::uint8_t wcag;
    std::uint8_t epub;
};

} // namespace accessibility

struct BookAccessibilityRecord {
    bool declared;                          // some known value or text was read
    std::uint8_t access_modes;              // Mode flags
    std::uint8_t sufficient_alone;          // Mode flags of the modes sufficient on their own
    bool fixed_layout;                      // rendition:layout pre-paginated
    std::uint32_t features;                 // 1 << Feature
    std::uint32_t hazards;                  // 1 << Hazard
    accessibility::Conformance conformance; // the highest claim
    char certifiers[1024];                  // "A, B": the certifiers, each once
    char credentials[1024];                 // likewise their credentials
    char summary[4096];                     // the first summary, white space collapsed
    bool summary_cut;                       // the summary was longer than its field
};
extern BookAccessibilityRecord BookAccessibility;

namespace accessibility {

inline bool has(std::uint32_t flags, unsigned bit) { return (flags >> bit & 1u) != 0; }

// Reads element into BookAccessibility when it is a meta or link element
// that declares one of the properties above; any other element is left.
void note(xmlNode *element, xmlDoc *document);

} // namespace accessibility
