// The reader of a book's accessibility declarations. A declaration is a
// meta element naming its property in "property" with the value as its
// text (EPUB 3), or in "name" with the value in "content" (EPUB 2); the
// conformance claim may also be a link whose "href" is the claim. Repeated
// properties add up: every feature, mode and hazard declared counts, the
// highest conformance claim is kept, certifiers are listed once each, and
// the first summary is the one shown.
//
// A refinement (a meta element with "refines") qualifies another element,
// not the book, and is not read; the certifier and its credential are
// the exception, since EPUB Accessibility writes them as refinements of the
// conformance claim and of the certifier.
#include "accessibility.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <tuple>

#include "fixed_text.h"
#include "metadata_values.h"

BookAccessibilityRecord BookAccessibility;

namespace accessibility {

namespace {

template <typename T> struct Word {
    std::string_view text;
    T value;
};

constexpr Word<std::uint8_t> mode_words[] = {
    {"textual", textual},      {"visual", visual},        {"auditory", auditory},     {"tactile", tactile},
    {"chartOnVisual", visual}, {"chemOnVisual", visual},  {"colorDependent", visual}, {"diagramOnVisual", visual},
    {"mathOnVisual", visual},  {"musicOnVisual", visual}, {"textOnVisual", visual},   {"diagramOnTactile", tactile},
};

// The vocabulary of the sufficient modes is the four modes alone.
constexpr Word<std::uint8_t> sufficient_words[] = {
    {"textual", textual}, {"visual", visual}, {"auditory", auditory}, {"tactile", tactile}};

constexpr Word<Feature> feature_words[] = {
    {"alternativeText", alternative_text},
    {"longDescription", long_description},
    {"describedMath", described_math},
    {"transcript", transcript},
    {"displayTransformability", display_transformability},
    {"synchronizedAudioText", synchronized_audio_text},
    {"tableOfContents", table_of_contents},
    {"index", index},
    {"structuralNavigation", structural_navigation},
    {"pageNavigation", page_navigation},
    {"printPageNumbers", page_navigation},
    {"MathML", mathml},
    {"ChemML", chemml},
    {"latex", latex},
    {"closedCaptions", closed_captions},
    {"openCaptions", open_captions},
};

constexpr Word<Hazard> hazard_words[] = {
    {"flashing", flashing},
    {"noFlashingHazard", no_flashing},
    {"motionSimulation", motion_simulation},
    {"noMotionSimulationHazard", no_motion_simulation},
    {"sound", sound},
    {"noSoundHazard", no_sound},
    {"none", no_hazard},
    {"unknown", unknown_hazards},
};

template <typename T, std::size_t N> const T *lookup(const Word<T> (&words)[N], std::string_view text)
{
    for (const Word<T> &word : words)
        if (word.text == text) return &word.value;
    return nullptr;
}

// No vocabulary value or property name the reader knows is longer: a value
// one byte longer than this is none of them.
constexpr std::size_t word_limit = 64;
// A sufficient set names each of the four modes at most once.
constexpr std::size_t set_limit = 4 * (word_limit + 2);

// --- the declarations' values ----------------------------------------------

void set_mode(std::string_view value)
{
    if (const std::uint8_t *mode = lookup(mode_words, value)) {
        BookAccessibility.access_modes |= *mode;
        BookAccessibility.declared = true;
    }
}

// "textual" or "textual,visual": the modes that together suffice. Only a
// set of one mode tells that mode suffices alone; a set with a word out of
// the vocabulary tells nothing.
void set_sufficient(std::string_view value)
{
    std::uint8_t modes = 0;
    int commas = 0;
    for (std::size_t at = 0;; ++commas) {
        const std::size_t comma = value.find(',', at);
        std::string_view word = value.substr(at, comma == std::string_view::npos ? comma : comma - at);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        const std::uint8_t *mode = lookup(sufficient_words, word);
        if (!mode) return;
        modes |= *mode;
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    if (commas == 0) BookAccessibility.sufficient_alone |= modes;
    BookAccessibility.declared = true;
}

void set_feature(std::string_view value)
{
    if (const Feature *feature = lookup(feature_words, value)) {
        BookAccessibility.features |= 1u << *feature;
        BookAccessibility.declared = true;
    }
}

void set_hazard(std::string_view value)
{
    if (const Hazard *hazard = lookup(hazard_words, value)) {
        BookAccessibility.hazards |= 1u << *hazard;
        BookAccessibility.declared = true;
    }
}

void set_layout(std::string_view value)
{
    if (value == "pre-paginated") BookAccessibility.fixed_layout = true;
}

// --- conformance ------------------------------------------------------------

// EPUB Accessibility 1.0 names its two claims by URL (WCAG 2.0 A or AA);
// 1.1 writes "EPUB Accessibility 1.1 - WCAG 2.1 Level AA".
Conformance claim_of(std::string_view value)
{
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (!value.starts_with(scheme)) continue;
        std::string_view rest = value.substr(scheme.size());
        if (rest.starts_with("www.")) rest.remove_prefix(4);
        if (rest == "idpf.org/epub/a11y/accessibility-20170105.html#wcag-a") return {1, 20, 10};
        if (rest == "idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa") return {2, 20, 10};
        return {};
    }
    constexpr std::string_view prefix = "EPUB Accessibility 1.1 - WCAG 2.";
    if (!value.starts_with(prefix) || value.size() < prefix.size() + 1) return {};
    const char minor = value[prefix.size()];
    if (minor < '0' || minor > '2') return {};
    const std::string_view level = value.substr(prefix.size() + 1);
    const std::uint8_t wcag = static_cast<std::uint8_t>(20 + (minor - '0'));
    if (level == " Level A") return {1, wcag, 11};
    if (level == " Level AA") return {2, wcag, 11};
    if (level == " Level AAA") return {3, wcag, 11};
    return {};
}

bool higher(const Conformance &a, const Conformance &b)
{
    return std::tie(a.level, a.wcag, a.epub) > std::tie(b.level, b.wcag, b.epub);
}

void set_conformance(std::string_view value)
{
    const Conformance claim = claim_of(value);
    if (claim.level == 0) return;
    if (higher(claim, BookAccessibility.conformance)) BookAccessibility.conformance = claim;
    BookAccessibility.declared = true;
}

// --- free texts -------------------------------------------------------------

bool listed(std::string_view list, std::string_view value)
{
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t end = std::min(list.find(", ", at), list.size());
        if (list.substr(at, end - at) == value) return true;
        at = end + 2;
    }
    return false;
}

// "A", then "A, B": each name once. The first is cut to the field; a later
// one that does not fit whole is left out, so no name is shown in part.
void add_name(std::span<char> field, std::string_view value)
{
    BookAccessibility.declared = true;
    const std::string_view list(field.data(), text::length(field));
    if (list.empty()) return text::assign(field, value);
    if (listed(list, value) || list.size() + 2 + value.size() >= field.size()) return;
    text::append(field, ", ");
    text::append(field, value);
}

void set_summary(const bounded::Value &value, std::size_t capacity)
{
    if (!text::empty(BookAccessibility.summary)) return;
    text::assign(BookAccessibility.summary, value.text);
    BookAccessibility.summary_cut = value.text.size() >= capacity;
    BookAccessibility.declared = true;
}

// --- properties -------------------------------------------------------------

// The longest conformance claim the reader knows, with room to tell a
// longer value.
constexpr std::size_t claim_limit = 128;

struct Property {
    std::string_view name;
    std::size_t capacity;                             // bytes of the value read; a vocabulary value must be shorter
    void (*set_word)(std::string_view);               // a value from a vocabulary
    char (BookAccessibilityRecord::*name_list)[1024]; // or a name added to this list
    bool read_in_refinements;
};

// A property with neither a vocabulary nor a list is the summary.
constexpr Property properties[] = {
    {"schema:accessMode", word_limit + 1, set_mode, nullptr, false},
    {"schema:accessModeSufficient", set_limit, set_sufficient, nullptr, false},
    {"schema:accessibilityFeature", word_limit + 1, set_feature, nullptr, false},
    {"schema:accessibilityHazard", word_limit + 1, set_hazard, nullptr, false},
    {"schema:accessibilitySummary", sizeof BookAccessibility.summary, nullptr, nullptr, false},
    {"dcterms:conformsTo", claim_limit, set_conformance, nullptr, false},
    {"a11y:certifiedBy", sizeof BookAccessibility.certifiers, nullptr, &BookAccessibilityRecord::certifiers, true},
    {"a11y:certifierCredential", sizeof BookAccessibility.credentials, nullptr, &BookAccessibilityRecord::credentials,
     true},
    {"rendition:layout", word_limit + 1, set_layout, nullptr, false},
};

const Property *property_named(std::string_view name)
{
    for (const Property &property : properties)
        if (property.name == name) return &property;
    return nullptr;
}

struct Declaration {
    const Property *property = nullptr;
    const char *attribute = nullptr; // that holds the value; null: the element's text
};

// <link rel="dcterms:conformsTo" href="..."/>, <meta property="...">value</meta>
// or <meta name="..." content="value"/>.
Declaration named_declaration(xmlNode *element)
{
    const std::size_t limit = word_limit + 1;
    if (metadata::named(element, "link")) {
        const bounded::Value rel = metadata::attribute_value(element, "rel", limit);
        if (!rel.present || rel.text != "dcterms:conformsTo") return {};
        return {property_named(rel.text), "href"};
    }
    if (!metadata::named(element, "meta")) return {};
    if (const bounded::Value name = metadata::attribute_value(element, "property", limit); name.present)
        return {property_named(name.text), nullptr};
    if (const bounded::Value name = metadata::attribute_value(element, "name", limit); name.present)
        return {property_named(name.text), "content"};
    return {};
}

// Which property the element declares, and where its value is.
Declaration declaration_of(xmlNode *element)
{
    const Declaration found = named_declaration(element);
    if (!found.property || found.property->read_in_refinements) return found;
    return metadata::attribute_value(element, "refines", 1).present ? Declaration{} : found;
}

// The bytes worth reading of the element's value: a vocabulary's longest
// word and one more; for a list of names, what its field has room for and
// one more (a name that does not fit whole is left out); for the summary,
// its field, and nothing once it holds one.
std::size_t bytes_wanted(const Property &property)
{
    if (property.name_list) {
        const std::span<const char> field = BookAccessibility.*property.name_list;
        const std::size_t used = text::length(field);
        return used == 0 ? field.size() : field.size() - std::min(field.size(), used + 2);
    }
    if (!property.set_word) return text::empty(BookAccessibility.summary) ? property.capacity : 0;
    return property.capacity;
}

bounded::Value value_of(const Declaration &declaration, xmlNode *element, xmlDoc *document, std::size_t capacity)
{
    if (!declaration.attribute) return metadata::element_text(element, document, capacity);
    return metadata::collapsed(
        metadata::attribute_value(element, declaration.attribute, capacity * metadata::white_space_room));
}

} // namespace

void note(xmlNode *element, xmlDoc *document)
{
    const Declaration declaration = declaration_of(element);
    if (!declaration.property) return;
    const Property &property = *declaration.property;
    const std::size_t capacity = bytes_wanted(property);
    if (capacity == 0) return;
    const bounded::Value value = value_of(declaration, element, document, capacity);
    if (!value.present) return;
    if (property.name_list) return add_name(BookAccessibility.*property.name_list, value.text);
    if (!property.set_word) return set_summary(value, property.capacity);
    if (value.text.size() < property.capacity) property.set_word(value.text);
}

} // namespace accessibility
