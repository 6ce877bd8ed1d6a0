// The reader of accessibility declarations over small package documents:
// every property it reads and every vocabulary value it knows, each in
// the EPUB 3 form (meta property=, text) and the EPUB 2 form (meta name=,
// content=), the same declaration as a refinement of another element,
// values out of the vocabulary, the conformance claims, and repeated
// properties merged.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "accessibility.h"
#include "bookinfo.h"
#include "c_resources.h"
#include "metadata.h"

namespace {

// The metadata element of a package document holding body.
std::string package(const std::string &body)
{
    // The title carries the id "t" because the refinement fixtures point at it with refines="#t".
    // The default namespace covers unprefixed meta and link elements in body. Body is spliced in
    // unescaped, so it must be well-formed at this place; it may close metadata and open it again,
    // as one merge row does.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
           "<dc:title id=\"t\">T</dc:title>" +
           body + "</metadata></package>";
}

// Reads one document into the two global records, which the tests then inspect directly or through
// dump. It returns void because ASSERT_TRUE needs that: on a failed parse the assertion leaves
// this function only, and the calling test goes on with zeroed records.
void read_document(const std::string &document)
{
    // Both records are globals that outlive a read, and repeated declarations are merged into
    // them. Without this clearing, the bits and texts of one row would show up in the next row's
    // result.
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    std::memset(&BookAccessibility, 0, sizeof BookAccessibility);
    owned::silence_xml_errors();
    // The tree is freed when this function returns, while the tests look at the records
    // afterwards. Whatever they check must therefore be held in the records themselves and not
    // point into the tree.
    const owned::XmlDocument tree(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, 0));
    ASSERT_TRUE(tree) << "fixture is not well-formed";
    collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
}

// The record in words, one part for each thing read: "declared
// modes=textual features=index". Empty when nothing was read.
std::string dump()
{
    const BookAccessibilityRecord &a = BookAccessibility;
    std::string out;
    // Puts a space before each part except the first, so the expected strings have neither a
    // leading nor a trailing blank.
    auto part = [&out](const std::string &text) { out += (out.empty() ? "" : " ") + text; };
    // Turns a bit mask into names: bit i selects names[i], so each list passed here must follow
    // the bit order of its field. With the modes list, the value 5 (bits 0 and 2) gives
    // "textual,auditory".
    auto flags = [](unsigned bits, const std::vector<const char *> &names) {
        std::string list;
        // The shift binds tighter than the &, so this tests bit i alone. A bit past the end of the
        // list is not printed: a mask holding just such a bit leaves an empty list after the
        // equals sign, so a new flag needs its name added here.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (bits >> i & 1u) list += (list.empty() ? "" : ",") + std::string(names[i]);
        return list;
    };
    // One list serves both masks below, so access_modes and sufficient_alone have to number their
    // modes alike.
    const std::vector<const char *> modes = {"textual", "visual", "auditory", "tactile"};
    // Printed apart from the masks because a declaration can count without setting a bit: the
    // sufficient set "textual,visual" is understood but is no single mode, and its row expects
    // just "declared".
    if (a.declared) part("declared");
    if (a.access_modes) part("modes=" + flags(a.access_modes, modes));
    if (a.sufficient_alone) part("sufficient=" + flags(a.sufficient_alone, modes));
    // The layout has its own word and does not imply "declared": a book that states only
    // "pre-paginated" dumps as "fixed".
    if (a.fixed_layout) part("fixed");
    // The names stand for bits, not for the words in the document. "printPageNumbers" has no name
    // here because it is read as the pageNavigation bit.
    if (a.features)
        part("features=" + flags(a.features, {"alternativeText", "longDescription", "describedMath", "transcript",
                                              "displayTransformability", "synchronizedAudioText", "tableOfContents",
                                              "index", "structuralNavigation", "pageNavigation", "MathML", "ChemML",
                                              "latex", "closedCaptions", "openCaptions"}));
    // These are shortened names: the document's "noFlashingHazard" shows as "noFlashing", and
    // "motionSimulation" as "motion".
    if (a.hazards)
        part("hazards=" +
             flags(a.hazards, {"flashing", "noFlashing", "motion", "noMotion", "sound", "noSound", "none", "unknown"}));
    // Level 0 means no claim, and then the two versions are left out as well. Levels A, AA and AAA
    // are 1, 2 and 3, and versions lose their dot: "EPUB Accessibility 1.1 - WCAG 2.1 Level AA"
    // becomes 2/21/11.
    if (a.conformance.level)
        part("conformance=" + std::to_string(a.conformance.level) + "/" + std::to_string(a.conformance.wcag) + "/" +
             std::to_string(a.conformance.epub));
    // The three texts are character arrays inside the record, so after the clearing in
    // read_document they are empty strings, and looking at the first character is enough to tell
    // whether something was read.
    if (*a.certifiers) part("certifiers=" + std::string(a.certifiers));
    if (*a.credentials) part("credentials=" + std::string(a.credentials));
    if (*a.summary) part("summary=" + std::string(a.summary));
    if (a.summary_cut) part("cut");
    return out;
}

// One declaration, independent of how it is written. The value goes unescaped into element text
// and into a double-quoted attribute, so it must not hold a bare <, & or double quote. XML turns
// line breaks and tabs in an attribute into spaces, yet one expected text serves both places; this
// works because runs of white space are expected to collapse.
struct ValueRow {
    const char *property;
    const char *value;
    const char *read; // the record in words; "" for a value out of the vocabulary
};

// Every value the reader knows, and neighbours of them it must not take.
const ValueRow value_rows[] = {
    {"schema:accessMode", "textual", "declared modes=textual"},
    {"schema:accessMode", "visual", "declared modes=visual"},
    {"schema:accessMode", "auditory", "declared modes=auditory"},
    {"schema:accessMode", "tactile", "declared modes=tactile"},
    {"schema:accessMode", "chartOnVisual", "declared modes=visual"},
    {"schema:accessMode", "chemOnVisual", "declared modes=visual"},
    {"schema:accessMode", "colorDependent", "declared modes=visual"},
    {"schema:accessMode", "diagramOnVisual", "declared modes=visual"},
    {"schema:accessMode", "mathOnVisual", "declared modes=visual"},
    {"schema:accessMode", "musicOnVisual", "declared modes=visual"},
    {"schema:accessMode", "textOnVisual", "declared modes=visual"},
    {"schema:accessMode", "diagramOnTactile", "declared modes=tactile"},
    {"schema:accessMode", "Textual", ""},
    {"schema:accessMode", "textual,visual", ""},
    {"schema:accessMode", "smell", ""},
    {"schema:accessModeSufficient", "textual", "declared sufficient=textual"},
    {"schema:accessModeSufficient", "  textual\n ", "declared sufficient=textual"},
    {"schema:accessModeSufficient", "visual", "declared sufficient=visual"},
    {"schema:accessModeSufficient", "auditory", "declared sufficient=auditory"},
    {"schema:accessModeSufficient", "tactile", "declared sufficient=tactile"},
    {"schema:accessModeSufficient", "textual,visual", "declared"},
    {"schema:accessModeSufficient", "textual, visual", "declared"},
    {"schema:accessModeSufficient", "textual,smell", ""},
    {"schema:accessModeSufficient", "textual,", ""},
    {"schema:accessModeSufficient", "textOnVisual", ""},
    {"schema:accessibilityFeature", "alternativeText", "declared features=alternativeText"},
    {"schema:accessibilityFeature", "longDescription", "declared features=longDescription"},
    {"schema:accessibilityFeature", "describedMath", "declared features=describedMath"},
    {"schema:accessibilityFeature", "transcript", "declared features=transcript"},
    {"schema:accessibilityFeature", "displayTransformability", "declared features=displayTransformability"},
    {"schema:accessibilityFeature", "synchronizedAudioText", "declared features=synchronizedAudioText"},
    {"schema:accessibilityFeature", "tableOfContents", "declared features=tableOfContents"},
    {"schema:accessibilityFeature", "index", "declared features=index"},
    {"schema:accessibilityFeature", "structuralNavigation", "declared features=structuralNavigation"},
    {"schema:accessibilityFeature", "pageNavigation", "declared features=pageNavigation"},
    {"schema:accessibilityFeature", "printPageNumbers", "declared features=pageNavigation"},
    {"schema:accessibilityFeature", "MathML", "declared features=MathML"},
    {"schema:accessibilityFeature", "ChemML", "declared features=ChemML"},
    {"schema:accessibilityFeature", "latex", "declared features=latex"},
    {"schema:accessibilityFeature", "closedCaptions", "declared features=closedCaptions"},
    {"schema:accessibilityFeature", "openCaptions", "declared features=openCaptions"},
    {"schema:accessibilityFeature", "readingOrder", ""},
    {"schema:accessibilityFeature", "mathml", ""},
    {"schema:accessibilityFeature", "tableofcontents", ""},
    {"schema:accessibilityHazard", "flashing", "declared hazards=flashing"},
    {"schema:accessibilityHazard", "noFlashingHazard", "declared hazards=noFlashing"},
    {"schema:accessibilityHazard", "motionSimulation", "declared hazards=motion"},
    {"schema:accessibilityHazard", "noMotionSimulationHazard", "declared hazards=noMotion"},
    {"schema:accessibilityHazard", "sound", "declared hazards=sound"},
    {"schema:accessibilityHazard", "noSoundHazard", "declared hazards=noSound"},
    {"schema:accessibilityHazard", "none", "declared hazards=none"},
    {"schema:accessibilityHazard", "unknown", "declared hazards=unknown"},
    {"schema:accessibilityHazard", "None", ""},
    {"schema:accessibilityHazard", "noise", ""},
    {"schema:accessibilitySummary", "Fine  for\n\tall.", "declared summary=Fine for all."},
    {"schema:accessibilitySummary", " \n ", ""},
    {"dcterms:conformsTo", "http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-a",
     "declared conformance=1/20/10"},
    {"dcterms:conformsTo", "http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa",
     "declared conformance=2/20/10"},
    {"dcterms:conformsTo", "https://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa",
     "declared conformance=2/20/10"},
    {"dcterms:conformsTo", "http://idpf.org/epub/a11y/accessibility-20170105.html#wcag-a",
     "declared conformance=1/20/10"},
    {"dcterms:conformsTo", "http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aaa", ""},
    {"dcterms:conformsTo", "http://www.idpf.org/epub/a11y/accessibility-20170105.html", ""},
    {"dcterms:conformsTo", "http://example.com/accessibility-20170105.html#wcag-aa", ""},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.0 Level A", "declared conformance=1/20/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.0 Level AA", "declared conformance=2/20/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.0 Level AAA", "declared conformance=3/20/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1 Level A", "declared conformance=1/21/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1 Level AA", "declared conformance=2/21/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1 Level AAA", "declared conformance=3/21/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.2 Level A", "declared conformance=1/22/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.2 Level AA", "declared conformance=2/22/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.2 Level AAA", "declared conformance=3/22/11"},
    {"dcterms:conformsTo", " EPUB Accessibility 1.1 -\n WCAG 2.2   Level AA ", "declared conformance=2/22/11"},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.3 Level AA", ""},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1 Level AAAA", ""},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.1", ""},
    {"dcterms:conformsTo", "EPUB Accessibility 1.1 - WCAG 2.", ""},
    {"dcterms:conformsTo", "EPUB Accessibility 1.0 - WCAG 2.0 Level AA", ""},
    {"dcterms:conformsTo", "epub accessibility 1.1 - wcag 2.1 level aa", ""},
    {"a11y:certifiedBy", "Some  Agency", "declared certifiers=Some Agency"},
    {"a11y:certifierCredential", "Accredited", "declared credentials=Accredited"},
    {"rendition:layout", "pre-paginated", "fixed"},
    {"rendition:layout", "reflowable", ""},
    {"schema:accessibilityAPI", "ARIA", ""},
    {"schema:accessibilityControl", "fullKeyboardControl", ""},
};

// A way of writing a ValueRow as XML. A new form added to the table below is run against all the
// value rows without further code.
struct Form {
    const char *name;
    // A plain function pointer, which the lambdas in the table can convert to because they capture
    // nothing.
    std::string (*element)(const ValueRow &row);
    // True when the element refines another one; the test then expects an empty record, except for
    // the properties that read_in_refinements lets through.
    bool refinement;
};

const Form forms[] = {
    {"EPUB 3",
     [](const ValueRow &row) {
         return "<meta property=\"" + std::string(row.property) + "\">" + row.value + "</meta>";
     },
     false},
    {"EPUB 2",
     [](const ValueRow &row) {
         return "<meta name=\"" + std::string(row.property) + "\" content=\"" + row.value + "\"/>";
     },
     false},
    {"EPUB 3, prefixed element",
     [](const ValueRow &row) {
         // The prefix is bound to the same namespace as the package's default one, so this is the
         // same element as in the first form and must read the same. A reader comparing the
         // written name "opf:meta" with "meta" would miss it.
         return "<opf:meta xmlns:opf=\"http://www.idpf.org/2007/opf\" property=\"" + std::string(row.property) + "\">" +
                row.value + "</opf:meta>";
     },
     false},
    {"refinement",
     [](const ValueRow &row) {
         return "<meta refines=\"#t\" property=\"" + std::string(row.property) + "\">" + row.value + "</meta>";
     },
     true},
    {"refinement, EPUB 2 attributes",
     [](const ValueRow &row) {
         // The refines attribute has to be honoured with name and content too, although they are
         // the EPUB 2 spelling; otherwise a statement about the title would count for the whole
         // book.
         return "<meta refines=\"#t\" name=\"" + std::string(row.property) + "\" content=\"" + row.value + "\"/>";
     },
     true},
};

// The certifier and its credential are written as refinements of the
// claim and of the certifier; every other refinement qualifies another
// element and says nothing of the book.
bool read_in_refinements(const ValueRow &row) { return std::string(row.property).starts_with("a11y:certifie"); }

// Crosses the two tables, so each value is tried in each of the five forms and a value accepted in
// one spelling but not in another shows up as a failure.
TEST(AccessibilityReader, EachValueInEachForm)
{
    for (const Form &form : forms)
        for (const ValueRow &row : value_rows) {
            // Set before the read, so that a fixture which does not parse is reported with its
            // form and row too.
            SCOPED_TRACE(std::string(form.name) + ": " + row.property + " = \"" + row.value + "\"");
            read_document(package(form.element(row)));
            // For example, "schema:accessMode" with "textual" is expected in the three plain forms
            // and nothing in the two refinements, while "a11y:certifiedBy" is expected in all
            // five.
            const bool taken = !form.refinement || read_in_refinements(row);
            EXPECT_EQ(dump(), taken ? row.read : "");
            // Many rows expect an empty record, which a reader that never ran would also give.
            // Finding the title shows that the document was really walked, and that a refinement
            // aimed at the title did not replace it.
            EXPECT_STREQ(BookMetadata.title, "T");
        }
}

// The conformance claim is also written as a link.
TEST(AccessibilityReader, ConformanceAsALink)
{
    struct Row {
        const char *element;
        const char *read;
    };
    // The href is held to the same vocabulary as the text of a meta, so an unknown address reads
    // nothing, nor does a missing href. The last rows mark the limits: a refined link, a link with
    // another rel, and a link carrying property and text are all passed over.
    const Row rows[] = {
        {"<link rel=\"dcterms:conformsTo\" "
         "href=\"http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa\"/>",
         "declared conformance=2/20/10"},
        {"<link rel=\"dcterms:conformsTo\" href=\"http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-a\"/>",
         "declared conformance=1/20/10"},
        {"<link rel=\"dcterms:conformsTo\" href=\"EPUB Accessibility 1.1 - WCAG 2.1 Level AA\"/>",
         "declared conformance=2/21/11"},
        {"<link rel=\"dcterms:conformsTo\" href=\"http://example.com/a11y#wcag-aa\"/>", ""},
        {"<link rel=\"dcterms:conformsTo\"/>", ""},
        {"<link refines=\"#t\" rel=\"dcterms:conformsTo\" "
         "href=\"http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa\"/>",
         ""},
        {"<link rel=\"a11y:certifierReport\" href=\"http://example.com/report\"/>", ""},
        {"<link rel=\"schema:accessibilityFeature\" href=\"index\"/>", ""},
        {"<link property=\"schema:accessibilityFeature\">index</link>", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.element);
        read_document(package(row.element));
        EXPECT_EQ(dump(), row.read);
    }
}

// Here the expected record depends on several elements together, so body holds a whole run of
// them. The strings are owned because the rows are put together at run time by the helpers below.
struct MergeRow {
    const char *name;
    std::string body;
    std::string read;
};

// Neither argument is escaped, which one row relies on: "table&#79;fContents" reaches the parser
// with its character reference, 79 is the letter O, and the reader must see "tableOfContents".
std::string meta(const std::string &property, const std::string &value)
{
    return "<meta property=\"" + property + "\">" + value + "</meta>";
}

std::string named_meta(const std::string &property, const std::string &value)
{
    return "<meta name=\"" + property + "\" content=\"" + value + "\"/>";
}

// These strings must stay above merge_rows. Objects at namespace scope that need run-time
// construction are built in the order they are defined within a file, so a table placed earlier
// would be built from strings that do not exist yet.
const std::string feature = "schema:accessibilityFeature";
const std::string claim = "dcterms:conformsTo";
const std::string certifier = "a11y:certifiedBy";
// Reads as 2/20/10, that is level AA, WCAG 2.0 and EPUB Accessibility 1.0, which makes it the
// older claim to set against the 1.1 texts.
const std::string claim_10_aa = "http://www.idpf.org/epub/a11y/accessibility-20170105.html#wcag-aa";

// Claims are ranked by level first and by WCAG version second, whatever their order: 2/22/11 stays
// when 1/20/11 follows, 2/21/11 replaces 2/20/10, and 2/20/10 outranks 1/22/11. Certifiers are
// compared as whole names, so "A B" is added although "A" and "B" are already listed. Where a meta
// has both property and name, property wins and the text is read instead of content.
const MergeRow merge_rows[] = {
    {"features add up, each once",
     meta(feature, "index") + named_meta(feature, "MathML") + meta(feature, "index") + meta(feature, "bogus"),
     "declared features=index,MathML"},
    {"modes add up", meta("schema:accessMode", "textual") + named_meta("schema:accessMode", "visual"),
     "declared modes=textual,visual"},
    {"a set of several modes beside one alone",
     meta("schema:accessModeSufficient", "textual,visual") + meta("schema:accessModeSufficient", "textual"),
     "declared sufficient=textual"},
    {"hazards add up",
     meta("schema:accessibilityHazard", "flashing") + named_meta("schema:accessibilityHazard", "noSoundHazard"),
     "declared hazards=flashing,noSound"},
    {"the first summary",
     meta("schema:accessibilitySummary", "First.") + meta("schema:accessibilitySummary", "Second."),
     "declared summary=First."},
    {"an empty summary is none", meta("schema:accessibilitySummary", "") + meta("schema:accessibilitySummary", "Real."),
     "declared summary=Real."},
    {"the higher level wins over the later claim",
     meta(claim, "EPUB Accessibility 1.1 - WCAG 2.2 Level AA") +
         meta(claim, "EPUB Accessibility 1.1 - WCAG 2.0 Level A"),
     "declared conformance=2/22/11"},
    {"of one level, the later WCAG",
     meta(claim, claim_10_aa) + meta(claim, "EPUB Accessibility 1.1 - WCAG 2.1 Level AA"),
     "declared conformance=2/21/11"},
    {"a level above a later version",
     "<link rel=\"dcterms:conformsTo\" href=\"" + claim_10_aa + "\"/>" +
         meta(claim, "EPUB Accessibility 1.1 - WCAG 2.2 Level A"),
     "declared conformance=2/20/10"},
    {"an unknown claim beside a known one", meta(claim, "ISO 14289-1") + meta(claim, claim_10_aa),
     "declared conformance=2/20/10"},
    {"certifiers listed once each",
     meta(certifier, "A") + named_meta(certifier, "B") + meta(certifier, "A") + meta(certifier, "A B"),
     "declared certifiers=A, B, A B"},
    {"the certifier refining the claim, its credential refining it",
     "<meta id=\"c\" property=\"dcterms:conformsTo\">EPUB Accessibility 1.1 - WCAG 2.1 Level AA</meta>"
     "<meta id=\"by\" refines=\"#c\" property=\"a11y:certifiedBy\">Agency</meta>"
     "<meta refines=\"#by\" property=\"a11y:certifierCredential\">Accredited</meta>",
     "declared conformance=2/21/11 certifiers=Agency credentials=Accredited"},
    {"property before name",
     "<meta property=\"schema:accessibilityFeature\" name=\"schema:accessMode\" content=\"visual\">"
     "index</meta>",
     "declared features=index"},
    {"a property without text reads nothing", "<meta property=\"schema:accessibilityFeature\"/>", ""},
    {"a name without content reads nothing", "<meta name=\"schema:accessibilityFeature\"/>", ""},
    {"an entity in a value", meta(feature, "table&#79;fContents"), "declared features=tableOfContents"},
    {"the layout alone declares nothing", meta("rendition:layout", "pre-paginated"), "fixed"},
    {"a refined layout is an item's, not the book's",
     "<meta refines=\"#t\" property=\"rendition:layout\">pre-paginated</meta>", ""},
    {"declarations anywhere in the document",
     "</metadata><manifest><meta property=\"schema:accessibilityFeature\">index</meta></manifest><metadata>",
     "declared features=index"},
};

// The order of elements inside a body matters for the rows about the first summary and the
// certifier list; the order of the rows does not, since read_document clears the records for each
// one.
TEST(AccessibilityReader, RepeatedPropertiesMerge)
{
    for (const MergeRow &row : merge_rows) {
        SCOPED_TRACE(row.name);
        read_document(package(row.body));
        EXPECT_EQ(dump(), row.read);
    }
}

// Free texts are cut to their fields: the summary on a character
// boundary, marked as cut; a list of certifiers never holds a name in part.
TEST(AccessibilityReader, TextsBeyondTheirFields)
{
    // The text before " more" is 4096 bytes: 4094 letters and a two-byte character. The field has
    // room for 4095 bytes and the terminator, so only the first half of that character would fit.
    const std::string long_summary = std::string(4094, 'a') + "\xc3\xa9" + " more";
    read_document(package(meta("schema:accessibilitySummary", long_summary)));
    // 4094 and not 4095: the cut steps back over the half character, since keeping it would leave
    // invalid UTF-8 at the end.
    EXPECT_EQ(std::strlen(BookAccessibility.summary), 4094u);
    EXPECT_TRUE(BookAccessibility.summary_cut);

    // The longest summary that fits, one byte under the size of the field. It must come through
    // whole and without the cut mark, which catches a limit that is off by one.
    const std::string exact = std::string(4095, 'b');
    read_document(package(meta("schema:accessibilitySummary", exact)));
    EXPECT_EQ(BookAccessibility.summary, exact);
    EXPECT_FALSE(BookAccessibility.summary_cut);

    // Builds the expected list alongside the document, adding a name only when it fits whole, so
    // the test follows the size of the field instead of repeating it.
    std::string body;
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string name = "Certifier number " + std::to_string(i);
        body += meta(certifier, name);
        // The 2 is for the ", " separator, and the strict comparison leaves a byte for the
        // terminator. With a field of 1024 bytes, numbers 0 to 9 take 198 bytes and each following
        // name 21, so the list ends with number 48 at 1017 bytes. Later names are no shorter, so
        // none of them slips in after the first that fails.
        if (expected.size() + 2 + name.size() < sizeof BookAccessibility.certifiers)
            expected += (expected.empty() ? "" : ", ") + name;
    }
    read_document(package(body));
    EXPECT_EQ(BookAccessibility.certifiers, expected);

    // The exception to whole names: a first name longer than the entire field is cut to fill it,
    // leaving 1023 characters and the terminator. "D" then finds no room and is dropped.
    read_document(package(meta(certifier, std::string(3000, 'c')) + meta(certifier, "D")));
    EXPECT_EQ(BookAccessibility.certifiers, std::string(1023, 'c'));
}

// What the accessibility reader takes leaves the other fields as they were.
TEST(AccessibilityReader, LeavesTheOtherFields)
{
    // The accessibility property stands between the two ordinary ones, so the test notices if
    // taking it disturbs a field already read or stops the reading of what follows.
    read_document(package("<meta name=\"calibre:series\" content=\"S\"/>" + meta(feature, "index") +
                          "<dc:language>en</dc:language>"));
    EXPECT_STREQ(BookMetadata.series, "S");
    EXPECT_STREQ(BookMetadata.language, "en");
    // The reverse check: a series and a language are no accessibility declarations and must add
    // nothing to this record.
    EXPECT_EQ(dump(), "declared features=index");
}

} // namespace
