// collect_metadata over small package documents: each rule, the replace and
// join modes, names in any namespace (declared or not), texts with entities,
// CDATA and mixed content, values far beyond their fields' capacities, and
// the same metadata said the OPF 2 way (attributes, calibre's meta elements)
// and the EPUB 3 way (refining meta elements).
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "bookinfo.h"
#include "bounded_text.h"
#include "c_resources.h"
#include "metadata.h"

namespace {

// Pairs a field's name with a function that reads it from the global BookMetadata. The read
// happens at the call, so one constant table serves each document that is read in turn.
struct FieldView {
    const char *name;
    // A plain function pointer, which a lambda without captures converts to. The cast inside each
    // lambda of the table fixes its return type to const char *, because a lambda returning char *
    // would not convert to this pointer type.
    const char *(*value)();
};

// expect_fields walks this table, so a field of BookMetadata that is not listed here is not
// checked by the row tests. The names are also the keys of the expected maps: a key spelled
// differently from its entry here is not looked up by anything, so a new field needs its entry
// before rows can rely on it.
const FieldView fields[] = {
    {"title", [] { return static_cast<const char *>(BookMetadata.title); }},
    {"authors", [] { return static_cast<const char *>(BookMetadata.authors); }},
    {"translators", [] { return static_cast<const char *>(BookMetadata.translators); }},
    {"illustrators", [] { return static_cast<const char *>(BookMetadata.illustrators); }},
    {"language", [] { return static_cast<const char *>(BookMetadata.language); }},
    {"publisher", [] { return static_cast<const char *>(BookMetadata.publisher); }},
    {"rights", [] { return static_cast<const char *>(BookMetadata.rights); }},
    {"source", [] { return static_cast<const char *>(BookMetadata.source); }},
    {"description", [] { return static_cast<const char *>(BookMetadata.description); }},
    {"date", [] { return static_cast<const char *>(BookMetadata.date); }},
    {"subjects", [] { return static_cast<const char *>(BookMetadata.subjects); }},
    {"series", [] { return static_cast<const char *>(BookMetadata.series); }},
    {"series_index", [] { return static_cast<const char *>(BookMetadata.series_index); }},
    {"isbn", [] { return static_cast<const char *>(BookMetadata.isbn); }},
};

// Parses the document as loading does and reads it into empty records.
void read_document(const std::string &document)
{
    // collect_metadata leaves a field alone when the document says nothing about it, as
    // FieldsAreNeverClearedBetweenCalls shows. Without this reset, a value from the row before
    // would stay in the global record and show up as a failure of the next row.
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    owned::silence_xml_errors();
    // With options 0 libxml2 does not substitute entities or merge CDATA into text, so the tree
    // holds entity reference and CDATA nodes of their own. The entity and CDATA rows depend on
    // that. The null encoding leaves the choice to the XML declaration, with UTF-8 as the default.
    const owned::XmlDocument tree(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, 0));
    // A fatal assertion returns from this function only. The caller carries on and compares its
    // expectations with the zeroed record, so a malformed fixture can be followed by further
    // failures for the same row; this message names the real cause. Prefixes used without a
    // declaration do not end up here, as libxml2 treats them as a namespace error and still
    // returns a tree.
    ASSERT_TRUE(tree) << "fixture is not well-formed";
    collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
}

// A package document whose metadata element holds body.
std::string package(const std::string &body, const std::string &after = "")
{
    // Both arguments are pasted in without escaping, so a row can bring its own entities, CDATA,
    // comments and attributes, and has to be well-formed itself. The opf prefix and the default
    // namespace have the same URI. The second argument lands behind the closed metadata element
    // but still inside the package, for rows about elements elsewhere in the document.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">" +
           body + "</metadata>" + after + "</package>";
}

// The same, in an EPUB 3 package: no opf prefix, metadata refined by id.
std::string epub3(const std::string &body)
{
    // As opf is not declared here, rows built on this state roles and types through refine instead
    // of opf:role or opf:scheme attributes.
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">" +
           body + "</metadata></package>";
}

// A package that uses the dc and opf prefixes without declaring them.
std::string undeclared(const std::string &body)
{
    // There is no default namespace either, so unprefixed elements are in no namespace at all.
    // libxml2 then keeps a name such as dc:title whole, prefix and colon included, and the reader
    // has to find the local part itself.
    return "<?xml version=\"1.0\"?><package version=\"2.0\"><metadata>" + body + "</metadata></package>";
}

// A refining meta element.
std::string refine(const std::string &id, const std::string &property, const std::string &value,
                   const std::string &attributes = "")
{
    // The number sign before the id is added here, so callers pass the bare id. Extra attributes
    // follow the closing quote directly and therefore must begin with a space, as in "
    // scheme=\"onix:codelist5\"".
    return "<meta refines=\"#" + id + "\" property=\"" + property + "\"" + attributes + ">" + value + "</meta>";
}

// One row of a table test: a whole document and the complete state of the record after reading it.
// The tables are built during static initialization, before any test runs, since their documents
// are assembled by the string helpers above.
struct MetadataCase {
    const char *name;
    std::string document;
    std::map<std::string, std::string> expected; // fields not named stay empty
};

// Checks each field of the table for each row, also those the row does not name. A value that
// lands in the wrong field, such as an editor among the authors, fails the row even when the
// expected fields are right.
void expect_fields(const MetadataCase &row)
{
    for (const FieldView &field : fields) {
        // The row is constant, so the lookup goes through find; the map's operator[] would insert
        // a missing key and is not available here.
        const auto found = row.expected.find(field.name);
        const std::string expected = found == row.expected.end() ? "" : found->second;
        // A non-fatal check, so one run reports each wrong field of the row. The left side is a C
        // string and the right a std::string, which compares the characters and not the addresses.
        EXPECT_EQ(field.value(), expected) << "field " << field.name;
    }
}

// Fields differ in how a second value is treated. The first title and language with text win,
// creators and subjects are joined with a comma and a space, and a later publisher replaces an
// earlier one, hence "Outside". The split-character date is 3 digits and a two-byte letter: a cut
// after 4 bytes would leave half the letter, so only "123" stays. In the entity row the doubly
// escaped ampersand is resolved once when the entity is declared and again when it is used, which
// gives "Ann & Bob".
const MetadataCase metadata_cases[] = {
    {"every rule once",
     package("<dc:title>T</dc:title><dc:creator opf:role=\"aut\">A</dc:creator>"
             "<dc:creator opf:role=\"trl\">Tr</dc:creator><dc:creator opf:role=\"ill\">Il</dc:creator>"
             "<dc:language>fr</dc:language><dc:publisher>P</dc:publisher><dc:rights>R</dc:rights>"
             "<dc:source>S</dc:source><dc:description>D</dc:description><dc:date>2001-02-03</dc:date>"
             "<dc:subject>Su</dc:subject><meta name=\"calibre:series\" content=\"Se\"/>"
             "<meta name=\"calibre:series_index\" content=\"3\"/>"
             "<dc:identifier opf:scheme=\"ISBN\">978</dc:identifier>"),
     {{"title", "T"},
      {"authors", "A"},
      {"translators", "Tr"},
      {"illustrators", "Il"},
      {"language", "fr"},
      {"publisher", "P"},
      {"rights", "R"},
      {"source", "S"},
      {"description", "D"},
      {"date", "2001"},
      {"subjects", "Su"},
      {"series", "Se"},
      {"series_index", "3"},
      {"isbn", "978"}}},
    {"joined lists keep document order",
     package("<dc:creator opf:role=\"aut\">A</dc:creator><dc:subject>x</dc:subject>"
             "<dc:creator opf:role=\"trl\">T1</dc:creator><dc:creator opf:role=\"aut\">B</dc:creator>"
             "<dc:subject>y</dc:subject><dc:creator opf:role=\"ill\">I1</dc:creator>"
             "<dc:creator opf:role=\"trl\">T2</dc:creator><dc:subject>z</dc:subject>"
             "<dc:creator opf:role=\"ill\">I2</dc:creator>"),
     {{"authors", "A, B"}, {"translators", "T1, T2"}, {"illustrators", "I1, I2"}, {"subjects", "x, y, z"}}},
    {"role in any namespace or none",
     package(
         "<dc:creator role=\"aut\">Plain</dc:creator><dc:creator xmlns:x=\"urn:x\" x:role=\"aut\">Other</dc:creator>"),
     {{"authors", "Plain, Other"}}},
    {"creator without role is the author, a wrong-case or other role goes nowhere",
     package("<dc:creator>Nobody</dc:creator><dc:creator opf:role=\"AUT\">Upper</dc:creator>"
             "<dc:creator opf:role=\"edt\">Editor</dc:creator><dc:creator opf:role=\"\">Empty</dc:creator>"),
     {{"authors", "Nobody"}}},
    {"the first title wins", package("<dc:title>First</dc:title><dc:title>Second</dc:title>"), {{"title", "First"}}},
    {"an empty element leaves its field as it was",
     package("<dc:title>Kept</dc:title><dc:title/><dc:publisher></dc:publisher>"),
     {{"title", "Kept"}}},
    {"an element with only child elements leaves its field as it was",
     package("<dc:title>Kept</dc:title><dc:title><b>inner</b><!-- c --></dc:title>"),
     {{"title", "Kept"}}},
    {"date of ten characters gives the year", package("<dc:date>1999-12-31</dc:date>"), {{"date", "1999"}}},
    {"date of four characters is whole", package("<dc:date>1999</dc:date>"), {{"date", "1999"}}},
    {"date of two characters is whole", package("<dc:date>19</dc:date>"), {{"date", "19"}}},
    {"date of five characters loses one", package("<dc:date>19991</dc:date>"), {{"date", "1999"}}},
    {"date cut before a split character", package("<dc:date>123\xc3\xa9</dc:date>"), {{"date", "123"}}},
    {"identifier needs the exact scheme ISBN",
     package("<dc:identifier opf:scheme=\"isbn\">lower</dc:identifier><dc:identifier>none</dc:identifier>"
             "<dc:identifier opf:scheme=\"ISBN\">9781234567897</dc:identifier>"
             "<dc:identifier opf:scheme=\"UUID\">uuid</dc:identifier>"),
     {{"isbn", "9781234567897"}}},
    {"series from the content attribute of an empty meta",
     package("<meta name=\"calibre:series\" content=\"Saga\"/><meta name=\"calibre:series_index\" content=\"2.0\"/>"),
     {{"series", "Saga"}, {"series_index", "2.0"}}},
    {"of two languages the first, an empty one not counting",
     package("<dc:language/><dc:language> </dc:language><dc:language>cs</dc:language><dc:language>en</dc:language>"),
     {{"language", "cs"}}},
    {"meta without content changes nothing",
     package("<meta name=\"calibre:series\" content=\"Saga\"/><meta name=\"calibre:series\"/>"
             "<meta name=\"calibre:series_index\">5</meta><meta property=\"calibre:series\" content=\"x\"/>"),
     {{"series", "Saga"}}},
    {"entity and character references are replaced",
     package("<dc:title>Tom &amp; Jerry &#38; &#x263A;</dc:title>"),
     {{"title", "Tom & Jerry & \xe2\x98\xba"}}},
    {"escaped markup arrives as plain characters",
     package("<dc:description>&lt;p&gt;Hello&lt;/p&gt;</dc:description>"),
     {{"description", "<p>Hello</p>"}}},
    {"markup inside CDATA arrives as plain characters",
     package("<dc:description><![CDATA[<p>Hi & bye</p>]]></dc:description>"),
     {{"description", "<p>Hi & bye</p>"}}},
    {"mixed content gives only the direct texts",
     package("<dc:description>before<b>lost</b>after</dc:description>"),
     {{"description", "beforeafter"}}},
    {"the description keeps its white space",
     package("<dc:description>  two\n lines \t</dc:description>"),
     {{"description", "  two\n lines \t"}}},
    {"elements outside the metadata count",
     package("<dc:publisher>Inside</dc:publisher>", "<manifest><publisher>Outside</publisher></manifest>"),
     {{"publisher", "Outside"}}},
    {"internal entity text is taken, its elements are not walked",
     "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY who \"Ann &#38;#38; Bob\"><!ENTITY t "
     "\"<title>Hidden</title>\">]>"
     "<package><metadata><title>Shown</title><creator role=\"aut\">&who;</creator>&t;</metadata></package>",
     {{"title", "Shown"}, {"authors", "Ann & Bob"}}},
};

// Taking the array by reference lets the compiler deduce N, so a row can be added to a table
// without keeping a count anywhere. An array passed as a pointer would lose its length and could
// not drive the range loop.
template <std::size_t N> void run_cases(const MetadataCase (&cases)[N])
{
    for (const MetadataCase &row : cases) {
        // Adds the row's name to each failure reported until the end of this iteration, including
        // those raised inside read_document and expect_fields, whose own line numbers are the same
        // for all rows.
        SCOPED_TRACE(row.name);
        // Reading must come directly before checking: the result lives in the one global record,
        // which the next row overwrites. Because the record is zeroed on each read, rows do not
        // depend on their order.
        read_document(row.document);
        expect_fields(row);
    }
}

TEST(CollectMetadata, Rules) { run_cases(metadata_cases); }

// Who goes where: a role attribute first, else the role refinement of the
// element's id, else a creator is an author; contributors only translate or
// illustrate.
const MetadataCase role_cases[] = {
    {"OPF 2: creators without role are authors, in document order",
     package("<dc:creator>A</dc:creator><dc:creator opf:role=\"trl\">T</dc:creator><dc:creator>B</dc:creator>"),
     {{"authors", "A, B"}, {"translators", "T"}}},
    {"EPUB 3: a creator without role or refinement is an author",
     epub3("<dc:creator id=\"c1\">A</dc:creator><dc:creator>B</dc:creator>"),
     {{"authors", "A, B"}}},
    {"EPUB 3: refined roles aut, trl and ill",
     epub3("<dc:creator id=\"a\">Ann</dc:creator>" + refine("a", "role", "aut", " scheme=\"marc:relators\"") +
           "<dc:creator id=\"t\">Tom</dc:creator>" + refine("t", "role", "trl", " scheme=\"marc:relators\"") +
           "<dc:creator id=\"i\">Ida</dc:creator>" + refine("i", "role", "ill", " scheme=\"marc:relators\"")),
     {{"authors", "Ann"}, {"translators", "Tom"}, {"illustrators", "Ida"}}},
    {"EPUB 3: refined non-author roles go nowhere",
     epub3("<dc:creator id=\"e\">Ed</dc:creator>" + refine("e", "role", "edt") +
           "<dc:creator id=\"u\">Upper</dc:creator>" + refine("u", "role", "AUT") +
           "<dc:creator id=\"n\">Empty</dc:creator>" + refine("n", "role", "")),
     {}},
    {"EPUB 3: refinements stand anywhere, before their element too",
     epub3(refine("late", "role", "ill") + "<dc:creator id=\"late\">Ida</dc:creator>"),
     {{"illustrators", "Ida"}}},
    {"EPUB 3: every role of a creator counts",
     epub3("<dc:creator id=\"a\">Ann</dc:creator>" + refine("a", "role", "aut") + refine("a", "role", "trl") +
           "<dc:creator id=\"b\">Bob</dc:creator>" + refine("b", "role", "edt") + refine("b", "role", "aut")),
     {{"authors", "Ann, Bob"}, {"translators", "Ann"}}},
    {"EPUB 3: a writer who also drew the book",
     epub3("<dc:creator id=\"c\">Ann</dc:creator>" + refine("c", "role", "aut", " scheme=\"marc:relators\"") +
           refine("c", "role", "ill", " scheme=\"marc:relators\"") + "<dc:creator>Bob</dc:creator>"),
     {{"authors", "Ann, Bob"}, {"illustrators", "Ann"}}},
    {"EPUB 3: a role given twice counts once",
     epub3("<dc:creator id=\"c\">Ann</dc:creator>" + refine("c", "role", "ill") + refine("c", "role", "ill")),
     {{"illustrators", "Ann"}}},
    {"EPUB 3: a contributor who translated and illustrated, never an author",
     epub3("<dc:contributor id=\"c\">Ann</dc:contributor>" + refine("c", "role", "trl") + refine("c", "role", "aut") +
           refine("c", "role", "ill")),
     {{"translators", "Ann"}, {"illustrators", "Ann"}}},
    {"EPUB 3: a refinement's text is trimmed",
     epub3("<dc:creator id=\"a\">Ann</dc:creator>" + refine("a", "role", "\n\t trl \r\n")),
     {{"translators", "Ann"}}},
    {"the role attribute decides before a refinement",
     package("<dc:creator id=\"a\" opf:role=\"edt\">Ed</dc:creator>" + refine("a", "role", "aut") +
             "<dc:creator id=\"b\" opf:role=\"aut\">Ann</dc:creator>" + refine("b", "role", "trl")),
     {{"authors", "Ann"}}},
    {"only refines=\"#ID\" with a property refines",
     epub3(
         "<dc:creator id=\"a\">Ann</dc:creator><meta refines=\"a\" property=\"role\">trl</meta>"
         "<meta refines=\"#a\">trl</meta><meta refines=\"#a\" name=\"role\">trl</meta>"
         "<dc:creator id=\"b\">Bob</dc:creator><meta refines=\"#b\" xmlns:x=\"urn:x\" x:property=\"role\">trl</meta>"),
     {{"authors", "Ann"}, {"translators", "Bob"}}},
    {"a refinement of another property or id does not count",
     epub3("<dc:creator id=\"a\">Ann</dc:creator>" + refine("a", "file-as", "trl") + refine("A", "role", "trl")),
     {{"authors", "Ann"}}},
    {"OPF 2: contributors translate and illustrate, never author",
     package("<dc:contributor opf:role=\"trl\">T</dc:contributor><dc:contributor opf:role=\"ill\">I</dc:contributor>"
             "<dc:contributor opf:role=\"aut\">A</dc:contributor><dc:contributor>None</dc:contributor>"
             "<dc:contributor opf:role=\"edt\">E</dc:contributor>"),
     {{"translators", "T"}, {"illustrators", "I"}}},
    {"EPUB 3: refined contributors translate and illustrate, never author",
     epub3("<dc:contributor id=\"t\">T</dc:contributor>" + refine("t", "role", "trl") +
           "<dc:contributor id=\"i\">I</dc:contributor>" + refine("i", "role", "ill") +
           "<dc:contributor id=\"a\">A</dc:contributor>" + refine("a", "role", "aut") +
           "<dc:contributor id=\"n\">None</dc:contributor>"),
     {{"translators", "T"}, {"illustrators", "I"}}},
    {"creators and contributors join in document order",
     epub3("<dc:contributor id=\"t1\">T1</dc:contributor>" + refine("t1", "role", "trl") +
           "<dc:creator id=\"t2\">T2</dc:creator>" + refine("t2", "role", "trl") +
           "<dc:contributor id=\"t3\">T3</dc:contributor>" + refine("t3", "role", "trl")),
     {{"translators", "T1, T2, T3"}}},
    {"an empty creator adds nothing",
     epub3("<dc:creator/><dc:creator>A</dc:creator><dc:creator></dc:creator>"),
     {{"authors", "A"}}},
};

// An absent role and a useless one differ: a creator without any role is an author, while one with
// "edt", "AUT" or an empty role goes nowhere. An attribute settles the matter alone, so the
// creator marked "edt" stays out although a refinement says "aut". Without the attribute, all
// refinements of the id are weighed: "edt" and "aut" together still make an author, and "aut" with
// "trl" fills two lists. Ids are compared by letter case, so a refinement of "A" does not touch
// "a".
TEST(CollectMetadata, Roles) { run_cases(role_cases); }

// The main title wherever it stands; else the first title, whatever the
// package's version.
const MetadataCase title_cases[] = {
    {"EPUB 3: the first title", epub3("<dc:title>First</dc:title><dc:title>Second</dc:title>"), {{"title", "First"}}},
    {"OPF 2: the first title", package("<dc:title>First</dc:title><dc:title>Second</dc:title>"), {{"title", "First"}}},
    {"no version: the first title", undeclared("<title>First</title><title>Second</title>"), {{"title", "First"}}},
    // pandoc --to epub2, a YAML title list of a main title and a subtitle:
    // the subtitle follows as a second title, unrefined.
    {"pandoc EPUB 2: the subtitle is no title",
     package("<dc:title id=\"epub-title-1\">The Quiet Shore</dc:title>"
             "<dc:title id=\"epub-title-2\">A Novel of the Coast</dc:title>"),
     {{"title", "The Quiet Shore"}}},
    // pandoc --to epub3: the same, with title-type refinements.
    {"pandoc EPUB 3: main and subtitle",
     epub3("<dc:title id=\"epub-title-1\">The Quiet Shore</dc:title>" + refine("epub-title-1", "title-type", "main") +
           "<dc:title id=\"epub-title-2\">A Novel of the Coast</dc:title>" +
           refine("epub-title-2", "title-type", "subtitle")),
     {{"title", "The Quiet Shore"}}},
    {"OPF 2: a main title after the first",
     package("<dc:title>Series Omnibus</dc:title><dc:title id=\"m\">Georgia</dc:title>" +
             refine("m", "title-type", "main")),
     {{"title", "Georgia"}}},
    {"EPUB 3: title-type main wins from the last place",
     epub3("<dc:title id=\"e\">11th Edition</dc:title>" + refine("e", "title-type", "edition") +
           "<dc:title id=\"m\">Georgia</dc:title>" + refine("m", "title-type", "main")),
     {{"title", "Georgia"}}},
    {"EPUB 3: title-type main wins from the middle",
     epub3("<dc:title>A</dc:title><dc:title id=\"m\">Main</dc:title><dc:title>C</dc:title>" +
           refine("m", "title-type", "main")),
     {{"title", "Main"}}},
    {"OPF 2: title-type main wins from the first place",
     package("<dc:title id=\"m\">Main</dc:title><dc:title>Sub</dc:title>" + refine("m", "title-type", " main ")),
     {{"title", "Main"}}},
    {"of two main titles the first",
     epub3("<dc:title>X</dc:title><dc:title id=\"a\">A</dc:title><dc:title id=\"b\">B</dc:title>" +
           refine("a", "title-type", "main") + refine("b", "title-type", "main")),
     {{"title", "A"}}},
    {"other title types are ordinary titles",
     package("<dc:title>Plain</dc:title><dc:title id=\"s\">Sub</dc:title><dc:title id=\"c\">Collection</dc:title>" +
             refine("s", "title-type", "subtitle") + refine("c", "title-type", "Main")),
     {{"title", "Plain"}}},
    {"EPUB 3: an empty first title does not count",
     epub3("<dc:title/><dc:title><!-- no text --></dc:title><dc:title>Real</dc:title><dc:title>Later</dc:title>"),
     {{"title", "Real"}}},
    {"an empty main title leaves the other rules to decide",
     package("<dc:title/><dc:title id=\"m\"/><dc:title>B</dc:title><dc:title>C</dc:title>" +
             refine("m", "title-type", "main")),
     {{"title", "B"}}},
    {"a version beginning with 3",
     "<package version=\"3.1\"><metadata><title>First</title><title>Second</title></metadata></package>",
     {{"title", "First"}}},
    {"a version not beginning with 3",
     "<package version=\" 3.0\"><metadata><title>First</title><title>Second</title></metadata></package>",
     {{"title", "First"}}},
};

// The rows expect the first title refined as "main" that has text, and otherwise the first title
// that has text. The refinement is trimmed but compared exactly: " main " counts, "Main" does not.
// An empty main title falls back to the ordinary rule and gives "B". The versions "3.1" and " 3.0"
// give the same answer, which pins down that the version plays no part.
TEST(CollectMetadata, Titles) { run_cases(title_cases); }

// The EPUB 3 collection and ISBN forms fill series, series_index and isbn
// only where the calibre and OPF 2 forms left them empty.
const MetadataCase series_and_isbn_cases[] = {
    {"a collection without type is a series",
     epub3("<meta property=\"belongs-to-collection\">Saga</meta>"),
     {{"series", "Saga"}}},
    {"a series collection and its position",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">Saga</meta>" + refine("c", "collection-type", "series") +
           refine("c", "group-position", " 2 ")),
     {{"series", "Saga"}, {"series_index", "2"}}},
    {"a set is no series: the next collection is taken",
     epub3("<meta property=\"belongs-to-collection\" id=\"s\">Box</meta>" + refine("s", "collection-type", "set") +
           refine("s", "group-position", "9") + "<meta property=\"belongs-to-collection\" id=\"c\">Saga</meta>" +
           refine("c", "group-position", "4") + "<meta property=\"belongs-to-collection\">Later</meta>"),
     {{"series", "Saga"}, {"series_index", "4"}}},
    {"a collection without text is passed over",
     epub3("<meta property=\"belongs-to-collection\" id=\"e\"/>" + refine("e", "group-position", "1") +
           "<meta property=\"belongs-to-collection\">Saga</meta>"),
     {{"series", "Saga"}}},
    {"calibre's series comes first",
     package("<meta property=\"belongs-to-collection\" id=\"c\">Epub</meta>" + refine("c", "group-position", "7") +
             "<meta name=\"calibre:series\" content=\"Calibre\"/><meta name=\"calibre:series_index\" content=\"1\"/>"),
     {{"series", "Calibre"}, {"series_index", "1"}}},
    {"each field on its own: calibre's series, the collection's position",
     package("<meta name=\"calibre:series\" content=\"Calibre\"/>"
             "<meta property=\"belongs-to-collection\" id=\"c\">Epub</meta>" +
             refine("c", "group-position", "7")),
     {{"series", "Calibre"}, {"series_index", "7"}}},
    {"urn:isbn identifiers in any letter case",
     epub3("<dc:identifier id=\"uid\">urn:uuid:1234</dc:identifier><dc:identifier>URN:ISBN:978-0-00</dc:identifier>"
           "<dc:identifier>urn:isbn:111</dc:identifier>"),
     {{"isbn", "978-0-00"}}},
    {"the ISBN scheme comes first",
     package("<dc:identifier>urn:isbn:111</dc:identifier><dc:identifier opf:scheme=\"ISBN\">222</dc:identifier>"),
     {{"isbn", "222"}}},
    {"ONIX identifier types 15 and 02",
     epub3("<dc:identifier id=\"i\">9780000000002</dc:identifier>" +
           refine("i", "identifier-type", "15", " scheme=\"onix:codelist5\"")),
     {{"isbn", "9780000000002"}}},
    {"ONIX type 02 after a type that is no ISBN",
     epub3("<dc:identifier id=\"d\">10.1000/182</dc:identifier>" +
           refine("d", "identifier-type", "06", " scheme=\"onix:codelist5\"") +
           "<dc:identifier id=\"i\">0000000000</dc:identifier>" +
           refine("i", "identifier-type", "02", " scheme=\"onix:codelist5\"")),
     {{"isbn", "0000000000"}}},
    {"an identifier type needs the ONIX scheme",
     epub3("<dc:identifier id=\"a\">111</dc:identifier>" + refine("a", "identifier-type", "15") +
           "<dc:identifier id=\"b\">222</dc:identifier>" +
           refine("b", "identifier-type", "15", " scheme=\"onix:codelist\"")),
     {}},
    {"no ISBN at all", epub3("<dc:identifier>urn:uuid:1</dc:identifier><dc:identifier>is:2</dc:identifier>"), {}},
};

// Position and collection belong together: the set's position 9 is dropped along with the set, and
// 4 comes from the collection that was taken. Yet the two fields are filled separately, so a
// series from a name/content meta can be paired with position 7 of a collection. For
// "URN:ISBN:978-0-00" the nine characters of the prefix go and the hyphens stay. Types 15 and 02
// need exactly the scheme "onix:codelist5"; the near miss "onix:codelist" leaves the field empty,
// since "111" and "222" are no valid numbers either.
TEST(CollectMetadata, SeriesAndIsbn) { run_cases(series_and_isbn_cases); }

// Where no identifier has the scheme "ISBN" and none is a urn:isbn or ONIX
// ISBN, in this order: an identifier named ISBN in another letter case (by
// scheme or type refinement), one written "ISBN:...", one that is a valid
// ISBN number. Of each kind the first in document order counts.
std::string identifier(const std::string &text, const std::string &attributes = "")
{
    // The attributes are placed right behind the element's name, so a caller's text must begin
    // with a space. The identifier text is not escaped.
    return "<dc:identifier" + attributes + ">" + text + "</dc:identifier>";
}

// A valid ISBN-13 standing after the identifier that is tried.
std::string before_a_number(const std::string &tried) { return epub3(identifier(tried) + identifier("9780306406157")); }

// Rows built with before_a_number show acceptance and refusal by the result alone. If the tried
// identifier is accepted it wins, because it stands first; if it is refused, the field holds
// 9780306406157 from the second identifier. A row that expects that number is therefore a refusal,
// and not just a missing value.
const MetadataCase isbn_fallback_cases[] = {
    // calibre ebook-convert --epub-version 3 --isbn: no scheme, a prefix.
    {"calibre EPUB 3",
     epub3(identifier("uuid:80a70ffa-8be2-4b50-98a7-9b4ae377f6d2", " id=\"uuid_id\"") +
           identifier("ISBN:9785389074354")),
     {{"isbn", "9785389074354"}}},
    {"calibre EPUB 3, an ISBN-10 with hyphens",
     epub3(identifier("uuid:4b20702b-f58d-4560-a988-a294b84461f2", " id=\"uuid_id\"") +
           identifier("ISBN:0-306-40615-2")),
     {{"isbn", "0-306-40615-2"}}},
    // pandoc --to epub3, identifier scheme ISBN in the YAML block: ONIX
    // code 01, "proprietary".
    {"pandoc EPUB 3, ONIX type 01",
     epub3(identifier("978-3-16-148410-0", " id=\"epub-id-1\"") +
           refine("epub-id-1", "identifier-type", "01", " scheme=\"onix:codelist5\"")),
     {{"isbn", "978-3-16-148410-0"}}},
    // pandoc --to epub2 with scheme ISBN-13, and with a bare identifier.
    {"pandoc EPUB 2, scheme ISBN-13 beside a DOI",
     package(identifier("978-3-16-148410-0", " id=\"epub-id-1\" opf:scheme=\"ISBN-13\"") +
             identifier("doi:10.1000/182", " id=\"epub-id-2\" opf:scheme=\"DOI\"")),
     {{"isbn", "978-3-16-148410-0"}}},
    {"pandoc, an identifier without scheme",
     package(identifier("978-3-16-148410-0", " id=\"epub-id-1\"")),
     {{"isbn", "978-3-16-148410-0"}}},
    {"scheme isbn in lower case, as written",
     package(identifier("9780306406157") + identifier("0-00-000000-0 (paper)", " opf:scheme=\"isbn\"")),
     {{"isbn", "0-00-000000-0 (paper)"}}},
    {"an identifier type ISBN in any case, any scheme",
     epub3(identifier("9780306406157") + identifier("ISBN:123", " id=\"i\"") + refine("i", "identifier-type", "Isbn")),
     {{"isbn", "123"}}},
    {"urn:isbn and ONIX come before a named ISBN",
     package(identifier("111", " opf:scheme=\"Isbn\"") + identifier("urn:isbn:222")),
     {{"isbn", "222"}}},
    {"a named ISBN comes before a prefixed one",
     package(identifier("isbn:111") + identifier("222", " opf:scheme=\"iSBN\"")),
     {{"isbn", "222"}}},
    {"a prefixed ISBN comes before a number",
     package(identifier("9780306406157") + identifier("Isbn: 0-306-40615-2")),
     {{"isbn", "0-306-40615-2"}}},
    {"the first of each kind", package(identifier("isbn:1") + identifier("isbn:2")), {{"isbn", "1"}}},
    {"the first valid number",
     package(identifier("0306406152") + identifier("9780306406157")),
     {{"isbn", "0306406152"}}},
    // A library manager's identifier: the letters, a space, the number.
    {"ISBN, a space and the number", before_a_number("ISBN 978-1-86197-271-2"), {{"isbn", "978-1-86197-271-2"}}},
    {"isbn in any case, no colon, spaces", before_a_number("isbn   9783161484100"), {{"isbn", "9783161484100"}}},
    {"ISBN, a hyphen and an ISBN-10", before_a_number("ISBN-0-306-40615-2"), {{"isbn", "0-306-40615-2"}}},
    {"ISBN and the number without a space", before_a_number("Isbn0306406152"), {{"isbn", "0306406152"}}},
    {"a prefix, one space and the number",
     epub3(identifier("ISBN:\n  978-0-306-40615-7")),
     {{"isbn", "978-0-306-40615-7"}}},
    {"ISBN-10 ending in X", epub3(identifier("0-8044-2957-X")), {{"isbn", "0-8044-2957-X"}}},
    {"ISBN-10 ending in a small x", epub3(identifier("080442957x")), {{"isbn", "080442957x"}}},
    {"ISBN, a space and an ISBN-10 ending in a small x",
     before_a_number("isbn 0-8044-2957-x"),
     {{"isbn", "0-8044-2957-x"}}},
    {"a small x that is no check digit", before_a_number("ISBN 0-8044-2958-x"), {{"isbn", "9780306406157"}}},
    {"an x anywhere but last", before_a_number("x804429570"), {{"isbn", "9780306406157"}}},
    {"ISBN-13 of prefix 979", epub3(identifier("979 1234567896")), {{"isbn", "979 1234567896"}}},
    // Never an ISBN: each is passed over for the number after it.
    {"a UUID", before_a_number("urn:uuid:80a70ffa-8be2-4b50-98a7-9b4ae377f6d2"), {{"isbn", "9780306406157"}}},
    {"a UUID of digits", before_a_number("12345678-1234-1234-1234-123456789012"), {{"isbn", "9780306406157"}}},
    {"a URL holding an ISBN", before_a_number("https://example.com/isbn/9783161484100"), {{"isbn", "9780306406157"}}},
    {"a DOI", before_a_number("doi:10.1000/182"), {{"isbn", "9780306406157"}}},
    {"a bare DOI", before_a_number("10.1000/182"), {{"isbn", "9780306406157"}}},
    {"13 digits, wrong check digit", before_a_number("978-3-16-148410-1"), {{"isbn", "9780306406157"}}},
    {"13 digits, right check digit, no ISBN prefix", before_a_number("1234567890128"), {{"isbn", "9780306406157"}}},
    {"10 digits, wrong check digit", before_a_number("0306406153"), {{"isbn", "9780306406157"}}},
    {"an ISBN with more digits", before_a_number("97803064061570"), {{"isbn", "9780306406157"}}},
    {"ISBN and a space before a wrong check digit", before_a_number("ISBN 9783161484101"), {{"isbn", "9780306406157"}}},
    {"a word that begins with ISBN", before_a_number("ISBNs 9783161484100"), {{"isbn", "9780306406157"}}},
    {"ISBN and a space before something else", before_a_number("ISBN 12345"), {{"isbn", "9780306406157"}}},
    // nodepub's id and calibre's id are no ISBN either.
    {"nodepub and calibre ids",
     package(identifier("278-123456789", " id=\"BookId\" opf:scheme=\"URI\"") +
             identifier("1", " opf:scheme=\"calibre\" id=\"calibre_id\"") + identifier("9780306406157")),
     {{"isbn", "9780306406157"}}},
};

// How much is checked depends on how the ISBN is marked. A named one or one with "isbn:" is taken
// without checking the number, so "0-00-000000-0 (paper)" and "1" pass. The bare letters, or no
// mark at all, need a valid number: for 0306406152 the weights 10 down to 1 give 132, which is 12
// times 11. 0-8044-2957-X gives 209, or 19 times 11, with X as 10, while 2958-x gives 211 and is
// refused. 1234567890128 has a right check digit, but begins with neither 978 nor 979.
TEST(CollectMetadata, IsbnFallbacks) { run_cases(isbn_fallback_cases); }

// OPF 2 dates told apart by opf:event: the publication wins (the original
// one first), any other date before a modification or creation.
std::string date(const std::string &event, const std::string &text)
{
    // An empty event leaves the attribute out altogether instead of writing an empty one, so the
    // row tests a date without any event. The opf prefix has to be declared around it, which
    // package does and epub3 does not.
    return "<dc:date" + (event.empty() ? "" : " opf:event=\"" + event + "\"") + ">" + text + "</dc:date>";
}

// The rows rank dates in four groups: original-publication, then publication or issued, then any
// other date, and last modification or creation. Within a group the first in the document wins.
// With modification 2020, no event 1901 and creation 2019, the result is 1901 although it stands
// second. An event in another letter case falls among the other dates, so "Publication" 1902 loses
// to the plain 1901 before it.
const MetadataCase date_cases[] = {
    // nodepub, EPUB 2.
    {"nodepub: publication, then modification",
     package(date("publication", "1980-06-30") + date("modification", "2026-12-19")),
     {{"date", "1980"}}},
    // calibre's quick start books.
    {"calibre: a plain date, then modification",
     package(date("", "2015-04-26T22:00:00+00:00") + date("modification", "2016-04-27")),
     {{"date", "2015"}}},
    {"publication, then conversion",
     package(date("publication", "2021-04-05") + date("conversion", "2022-04-05T23:00:07.039989+00:00")),
     {{"date", "2021"}}},
    // epub-gen-memory, EPUB 2: its only date.
    {"a modification date alone", package(date("modification", "1999-04-01T00:00:00.000Z")), {{"date", "1999"}}},
    {"creation, then modification",
     package(date("creation", "1998") + date("modification", "1999")),
     {{"date", "1998"}}},
    {"any other date before a modification",
     package(date("modification", "2020") + date("", "1901") + date("creation", "2019")),
     {{"date", "1901"}}},
    {"the original publication before the e-book's",
     package(date("original-publication", "1898") + date("publication", "2006-01-01")),
     {{"date", "1898"}}},
    {"the original publication wherever it stands",
     package(date("", "2010") + date("issued", "2006") + date("original-publication", "1898") +
             date("original-publication", "1899")),
     {{"date", "1898"}}},
    {"the first publication or issue",
     package(date("", "2010") + date("issued", "1900") + date("publication", "1910")),
     {{"date", "1900"}}},
    {"the first of other dates",
     package(date("", "1901") + date("conversion", "1902") + date("", "1903")),
     {{"date", "1901"}}},
    {"events are compared exactly", package(date("", "1901") + date("Publication", "1902")), {{"date", "1901"}}},
    {"an empty date counts for nothing",
     package(date("", "1903") + date("publication", "") + date("publication", "\n  ")),
     {{"date", "1903"}}},
    {"undeclared prefixes",
     undeclared("<dc:date opf:event=\"publication\">1890</dc:date><dc:date opf:event=\"modification\">2020</dc:date>"),
     {{"date", "1890"}}},
    {"white space around the date", package(date("publication", "\n    2001-02-03\n  ")), {{"date", "2001"}}},
    // A library manager writes the year 101 for a date it does not know.
    {"a year before 1000 is no date", package(date("", "0101-01-01T00:00:00+00:00")), {}},
    {"a year before 1000 leaves the next date to count",
     package(date("publication", "0101-01-01") + date("modification", "2016-05-06")),
     {{"date", "2016"}}},
    {"a year of four digits below 1000", package(date("", "0999") + date("", "1000")), {{"date", "1000"}}},

};

// The lowest year that counts is 1000: of 0999 and 1000 the second is taken, and a publication in
// 0101 gives way even to a modification date. These rows run in whatever time zone the process
// has. That works because their dates with a time and a zone lie in April, too far from New Year
// for an offset to change the year, or in the year 101, where a shift of one year makes no
// difference.
TEST(CollectMetadata, DatesByEvent) { run_cases(date_cases); }

// The process's time zone for one scope, given as a POSIX TZ rule (no zone
// files needed), and the one before it again afterwards.
class TimeZone {
public:
    // Changes the environment of the whole process, not of one thread. Objects may be nested,
    // since scopes end in reverse order and each one puts back what it found. Marked explicit so
    // that a string is not turned into a zone change by accident.
    explicit TimeZone(const char *rule)
    {
        // The old value is copied before setenv runs, because the pointer from getenv refers to
        // the environment and may no longer be valid after a change to it. If TZ was not set,
        // before_ stays without a value.
        if (const char *old = std::getenv("TZ")) before_ = old;
        // The last argument asks for an existing TZ to be overwritten; with 0 a TZ already set
        // would win and the rule would be ignored.
        setenv("TZ", rule, 1);
        // Makes the C library read the new rule now. Changing the variable alone is not enough, as
        // functions such as localtime_r need not look at TZ again on their own.
        tzset();
    }
    // A copy would restore the old zone a second time, possibly while another object's zone is
    // meant to be in force, so copying and assignment are ruled out.
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;
    ~TimeZone()
    {
        // The optional keeps "TZ was not set" apart from "TZ was set to an empty string". The
        // first is undone by removing the variable, as an empty TZ does not mean the same to the C
        // library as none, which selects the system's default zone.
        if (before_)
            setenv("TZ", before_->c_str(), 1);
        else
            unsetenv("TZ");
        // The library holds on to the rule it read last, so the restored variable takes effect
        // only after this call.
        tzset();
    }

private:
    std::optional<std::string> before_;
};

// Plain pointers are enough, as each row is made of string literals, which last as long as the
// program. The document is built from the date when the row runs.
struct LocalYearCase {
    const char *date;
    const char *zone; // a POSIX TZ rule
    const char *year;
};

// POSIX rules count hours west of Greenwich, so the -1 means one hour ahead of UTC. Summer time
// runs from the last Sunday of March to the last Sunday of October, where the /3 moves the change
// from the default 02:00 to 03:00.
constexpr const char *paris = "CET-1CEST,M3.5.0,M10.5.0/3";
// Positive, hence five hours behind UTC in winter. Summer time lasts from the second Sunday of
// March to the first Sunday of November.
constexpr const char *new_york = "EST5EDT,M3.2.0,M11.1.0";
constexpr const char *utc = "UTC0";

// A date with a time and a zone is an instant, shown by its year where the
// device is; a date without a zone by the year written.
const LocalYearCase local_year_cases[] = {
    {"2000-12-31T23:00:00+00:00", paris, "2001"},
    {"2000-12-31T23:00:00+00:00", utc, "2000"},
    {"2000-12-31T23:00:00Z", paris, "2001"},
    {"2000-12-31T23:00:00.123456+00:00", paris, "2001"},
    {"2000-12-31T23:00Z", paris, "2001"},
    {"2001-01-01T00:30:00Z", new_york, "2000"},
    {"2001-01-01T02:00:00+05:00", utc, "2000"},
    {"2000-12-31T22:00:00-0200", utc, "2001"},
    {"2000-12-31T22:00:00-02", utc, "2001"},
    {"2000-06-30T23:00:00+00:00", paris, "2000"},
    {"2000-12-31T23:00:00", paris, "2000"},
    {"2000-12-31", paris, "2000"},
    {"2000", paris, "2000"},
    {"2000-13-31T23:00:00Z", paris, "2000"},
    {"2000-12-31T24:00:00Z", paris, "2000"},
    {"2000-12-31T23:00:00+25:00", paris, "2000"},
    {"2000-12-31T23:00:00Zulu", paris, "2000"},
    {"2000-12-31 23:00:00Z", paris, "2000"},
    {"9999-12-31T23:59:59-14:00", utc, "9999"},
};

// 23:00 UTC on 31 December is 00:00 on 1 January in the first zone, hence 2001, while 00:30 UTC on
// 1 January is still 19:30 the day before in the second, hence 2000. 02:00 at +05:00 is 21:00 UTC
// of the old year. Month 13, hour 24, offset +25:00, "Zulu" and a space in place of the T do not
// form an instant, so the written year stands. The last row would be 13:59:59 on 1 January 10000
// in UTC; five digits are not shown, and 9999 stays.
TEST(CollectMetadata, DatesWithATimeShowTheLocalYear)
{
    for (const LocalYearCase &row : local_year_cases) {
        // The same date appears with more than one zone, so the trace needs both to identify a
        // row.
        SCOPED_TRACE(std::string(row.date) + " in " + row.zone);
        // Must exist before the document is read, because the year is worked out during the read
        // and stored as text. It needs a name: an unnamed temporary would be destroyed at the end
        // of this statement and the zone restored too early. At the end of the iteration the old
        // zone returns, also after a failed check.
        const TimeZone zone(row.zone);
        read_document(package(date("", row.date)));
        EXPECT_STREQ(BookMetadata.date, row.year);
    }
}

// Every value but the description: runs of white space (of the four that
// XML allows) become one space, none is left at either end.
const MetadataCase white_space_cases[] = {
    // Debian's live-manual.
    {"rights over two lines",
     package("<dc:rights>Copyright (C) 2006-2015 Live Systems Project\n    License: This program is free software"
             "</dc:rights>"),
     {{"rights", "Copyright (C) 2006-2015 Live Systems Project License: This program is free software"}}},
    // epub-gen-memory: a publisher given with a line break, a title with two spaces.
    {"epub-gen",
     epub3("<dc:title>Paper  Boats</dc:title><dc:publisher>Fold\n   Press</dc:publisher>"),
     {{"title", "Paper Boats"}, {"publisher", "Fold Press"}}},
    {"every field",
     package("<dc:title>\n  The\tLong\r\nRoad </dc:title><dc:creator>\n Ann  Smith\n</dc:creator>"
             "<dc:creator> Bob\r\n\tJones </dc:creator><dc:creator opf:role=\"trl\"> T  r </dc:creator>"
             "<dc:creator opf:role=\"ill\">\rI l</dc:creator><dc:language> en </dc:language>"
             "<dc:publisher> P  p </dc:publisher><dc:source>\nS\n</dc:source><dc:subject> a  b </dc:subject>"
             "<dc:subject>\tc\t</dc:subject><meta name=\"calibre:series\" content=\"  Road &#10; Saga \"/>"
             "<meta name=\"calibre:series_index\" content=\" 3 \"/>"
             "<dc:identifier opf:scheme=\"ISBN\">\n  978-5-389-07435-4\n</dc:identifier>"
             "<dc:description>\n  D  \n</dc:description>"),
     {{"title", "The Long Road"},
      {"authors", "Ann Smith, Bob Jones"},
      {"translators", "T r"},
      {"illustrators", "I l"},
      {"language", "en"},
      {"publisher", "P p"},
      {"source", "S"},
      {"subjects", "a b, c"},
      {"series", "Road Saga"},
      {"series_index", "3"},
      {"isbn", "978-5-389-07435-4"},
      {"description", "\n  D  \n"}}},
    {"EPUB 3 series and ISBN",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">\n  Road\n  Saga\n</meta>" +
           refine("c", "group-position", "\n 2 \n") +
           "<dc:identifier>\n urn:isbn:978-0-306-40615-7 \n</dc:identifier>"),
     {{"series", "Road Saga"}, {"series_index", "2"}, {"isbn", "978-0-306-40615-7"}}},
    {"white space across texts and entities",
     "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY gap \"  \n  \">]>"
     "<package><metadata><title>A&gap;<![CDATA[ \t ]]>&gap;B<!-- c -->  C&gap;</title></metadata></package>",
     {{"title", "A B C"}}},
    {"bytes of 128 and above are no white space",
     package("<dc:title>a\xc2\xa0 \xc2\xa0"
             "b</dc:title>"),
     {{"title", "a\xc2\xa0 \xc2\xa0"
                "b"}}},
    {"white space alone is no text",
     package(
         "<dc:publisher>P</dc:publisher><dc:publisher> \n </dc:publisher><dc:title> </dc:title><dc:title>T</dc:title>"
         "<dc:creator>\n</dc:creator><dc:creator>A</dc:creator><meta name=\"calibre:series\" content=\"S\"/>"
         "<meta name=\"calibre:series\" content=\" \"/>"),
     {{"publisher", "P"}, {"title", "T"}, {"authors", "A"}, {"series", "S"}}},
};

// A run of white space may begin in one text, continue through an entity and a CDATA section and
// end in another; the row with the gap entity expects one space for it. In the series attribute
// the line feed is written as a character reference, because the parser would turn a literal one
// into a space before the code sees it. Bytes 0xC2 0xA0, a no-break space, must survive. That
// literal is split before the "b", which would otherwise be read as part of the hex escape.
TEST(CollectMetadata, WhiteSpaceCollapses) { run_cases(white_space_cases); }

// A document that uses dc: and opf: without declaring them: libxml2 keeps
// the prefixed names whole, and they still count by their local part.
const MetadataCase undeclared_cases[] = {
    {"elements and attributes",
     undeclared("<dc:title>T</dc:title><dc:creator opf:role=\"aut\">A</dc:creator>"
                "<dc:creator opf:role=\"ill\">I</dc:creator><dc:creator>B</dc:creator>"
                "<dc:identifier opf:scheme=\"ISBN\">978</dc:identifier><dc:date>2001-01-01</dc:date>"
                "<opf:meta name=\"calibre:series\" content=\"S\"/>"),
     {{"title", "T"}, {"authors", "A, B"}, {"illustrators", "I"}, {"isbn", "978"}, {"date", "2001"}, {"series", "S"}}},
    {"refinements",
     "<package version=\"3.0\"><metadata><dc:title id=\"s\">Sub</dc:title><dc:title id=\"m\">Main</dc:title>"
     "<dc:creator id=\"c\">C</dc:creator><opf:meta refines=\"#c\" property=\"role\">trl</opf:meta>"
     "<meta refines=\"#m\" property=\"title-type\">main</meta></metadata></package>",
     {{"title", "Main"}, {"translators", "C"}}},
};

// The second document mixes a prefixed and a plain meta element, and both must refine. It is the
// refinement that makes C a translator and lets the second title win; if the prefixed name were
// not recognized, C would be counted as an author.
TEST(CollectMetadata, UndeclaredPrefixes) { run_cases(undeclared_cases); }

// Keeping old values is part of what collect_metadata is expected to do: a caller who wants a
// fresh record clears it first, as read_document does. The second document has no publisher, so
// "Pub" must stay. The title does change, which shows that the rule of the first title applies
// within one document and not to what the record already holds.
TEST(CollectMetadata, FieldsAreNeverClearedBetweenCalls)
{
    read_document(package("<dc:title>Old</dc:title><dc:publisher>Pub</dc:publisher>"));
    // Kept in a named string, so that the pointer and the size passed to the parser below come
    // from the same buffer and it lives through the parse.
    const std::string second = package("<dc:title>New</dc:title>");
    owned::silence_xml_errors();
    // Parsed by hand here, since read_document would zero the record and with it the very thing
    // this test looks at.
    const owned::XmlDocument tree(
        xmlReadMemory(second.data(), static_cast<int>(second.size()), "noname.xml", nullptr, 0));
    ASSERT_TRUE(tree);
    collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
    EXPECT_STREQ(BookMetadata.title, "New");
    EXPECT_STREQ(BookMetadata.publisher, "Pub");
}

// Texts far beyond every capacity: each field ends cut on a character
// boundary, terminated, and nothing beyond it is written (ASan watches the
// neighbouring fields).
struct CapacityCase {
    const char *name;
    std::string document;
    // Names the one field that the row compares. The others are not looked at, so a row may
    // overflow two fields and check one: the collection row also writes 1500 digits as its
    // position, and a separate row covers that.
    const char *field;
    std::string expected;
};

// Appends the piece the given number of times; zero gives an empty string. The view only has to
// last for the call, so a temporary such as the result of a nested call can be passed.
std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// With 40 authors the joined text would be 40 times 99 bytes plus 39 separators of 2, or 4038
// bytes, about twice what the field can hold.
std::string joined_authors(std::size_t count)
{
    std::string body;
    for (std::size_t i = 0; i < count; ++i)
        body += "<dc:creator opf:role=\"aut\">" + repeated("a", 99) + "</dc:creator>";
    return package(body);
}

// One value cut so that a few bytes stay free (a four-byte character does
// not fit in the last three), then a short one that would fit in them.
std::string cut_then(const std::string &open, const std::string &close, std::size_t capacity)
{
    // The capacity includes the terminator. For 2048 the 2044 letters leave 3 bytes free, so the
    // four-byte character is dropped whole. The separator and "B" need just those 3 bytes and
    // would fit, which would put a later name behind a cut one; the rows expect the list to stay
    // closed after the cut.
    return open + repeated("a", capacity - 4) + "\xf0\x9d\x90\x80" + close + open + "B" + close;
}

// The expected lengths are the capacity less one byte for the terminator. 511 two-byte characters
// fill 1022 of 1023 bytes, 341 three-byte ones exactly 1023. In the separator row 1022 letters
// leave one byte, which takes the comma, and nothing follows. The rights row shows that collapsing
// comes first: 30 lines of 61 bytes exceed the field as written, but shrink to 20 plus 29 times
// 21, or 629 bytes, and are kept whole. The spaced position keeps 1020 digits, one space and two
// more digits.
const CapacityCase capacity_cases[] = {
    {"ascii title", package("<dc:title>" + repeated("x", 5000) + "</dc:title>"), "title", repeated("x", 1023)},
    // 1023 bytes would end inside the 512th two-byte character.
    {"two-byte title", package("<dc:title>" + repeated("\xc3\xa9", 3000) + "</dc:title>"), "title",
     repeated("\xc3\xa9", 511)},
    {"three-byte publisher", package("<dc:publisher>" + repeated("\xe2\x82\xac", 2000) + "</dc:publisher>"),
     "publisher", repeated("\xe2\x82\xac", 341)},
    {"joined authors", joined_authors(40), "authors",
     (repeated(repeated("a", 99) + ", ", 39) + repeated("a", 99)).substr(0, 2047)},
    {"description", package("<dc:description>" + repeated("d", 30000) + "</dc:description>"), "description",
     repeated("d", 20479)},
    {"series attribute", package("<meta name=\"calibre:series\" content=\"" + repeated("s", 4000) + "\"/>"), "series",
     repeated("s", 1023)},
    {"a cut author list takes no later author", package(cut_then("<dc:creator>", "</dc:creator>", 2048)), "authors",
     repeated("a", 2044)},
    {"a cut translator list takes no later translator",
     package(cut_then("<dc:contributor opf:role=\"trl\">", "</dc:contributor>", 1024)), "translators",
     repeated("a", 1020)},
    {"a cut illustrator list takes no later illustrator",
     package(cut_then("<dc:creator opf:role=\"ill\">", "</dc:creator>", 1024)), "illustrators", repeated("a", 1020)},
    {"a cut subject list takes no later subject", package(cut_then("<dc:subject>", "</dc:subject>", 1024)), "subjects",
     repeated("a", 1020)},
    {"a list cut inside its separator takes nothing more",
     package("<dc:subject>" + repeated("s", 1022) +
             "</dc:subject><dc:subject>x</dc:subject><dc:subject>y</dc:subject>"),
     "subjects", repeated("s", 1022) + ","},
    // The ISBN is what follows the prefix, cut like any other value.
    {"urn:isbn identifier", epub3("<dc:identifier>urn:isbn:" + repeated("1", 2000) + "</dc:identifier>"), "isbn",
     repeated("1", 1023)},
    {"collection",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">" + repeated("\xc3\xa9", 600) + "</meta>" +
           refine("c", "group-position", repeated("9", 1500))),
     "series", repeated("\xc3\xa9", 511)},
    {"group position",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">S</meta>" +
           refine("c", "group-position", repeated("9", 1500))),
     "series_index", repeated("9", 1023)},
    // Refinement texts collapse over four times their capacity, leading
    // white space included.
    {"group position after much white space",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">S</meta>" +
           refine("c", "group-position", repeated(" ", 3000) + "12" + repeated(" ", 1000))),
     "series_index", "12"},
    {"group position whose cut falls in white space",
     epub3("<meta property=\"belongs-to-collection\" id=\"c\">S</meta>" +
           refine("c", "group-position", repeated("9", 1020) + repeated(" ", 10) + "999")),
     "series_index", repeated("9", 1020) + " 99"},
    // White space collapses before the value is cut to its capacity.
    {"indented rights longer than their field",
     package("<dc:rights>" + repeated("\n" + repeated(" ", 40) + repeated("r", 20), 30) + "\n</dc:rights>"), "rights",
     repeated("r", 20) + repeated(" " + repeated("r", 20), 29)},
    {"collapsed authors cut at their field",
     package(repeated("<dc:creator>\n      " + repeated("a", 99) + "\n    </dc:creator>", 40)), "authors",
     (repeated(repeated("a", 99) + ", ", 39) + repeated("a", 99)).substr(0, 2047)},
    {"a role after much white space",
     epub3("<dc:creator id=\"t\">Tom</dc:creator>" + refine("t", "role", repeated("\n", 4000) + "trl")), "translators",
     "Tom"},
    // An id beyond 1024 bytes is refined by nothing: the creator has no role.
    {"an id of 1024 bytes is refined",
     epub3("<dc:creator id=\"" + repeated("i", 1024) + "\">Tom</dc:creator>" +
           refine(repeated("i", 1024), "role", "trl")),
     "translators", "Tom"},
    {"an id of 1025 bytes is not",
     epub3("<dc:creator id=\"" + repeated("i", 1025) + "\">Tom</dc:creator>" +
           refine(repeated("i", 1025), "role", "trl")),
     "authors", "Tom"},
};

// Reads each oversized document and compares the one field its row names. Expected values are
// complete strings, so a value cut one byte early or late fails as well as one that splits a
// character.
TEST(CollectMetadata, TextsBeyondCapacityAreCut)
{
    for (const CapacityCase &row : capacity_cases) {
        SCOPED_TRACE(row.name);
        read_document(row.document);
        // Stays null until a field of the table matches, and then points at an entry of that
        // constant table, which outlives the loop.
        const FieldView *checked = nullptr;
        for (const FieldView &field : fields)
            if (std::string_view(field.name) == row.field) checked = &field;
        // Guards the call below against a null pointer and reports a misspelled field name. Being
        // fatal, it ends the whole test, so the rows after it do not run.
        ASSERT_NE(checked, nullptr) << "no field " << row.field;
        // The field is read as a C string, so the comparison depends on its terminator: a field
        // filled to its last byte without one would be read on into its neighbour and differ from
        // the expected text.
        EXPECT_EQ(checked->value(), row.expected);
    }
}

// White space is read like any other text, and a value's reading stops at
// its window: an entity of white space referenced thousands of times in
// one element costs a few references, not all of them.
TEST(CollectMetadata, WhiteSpaceIsReadWithinTheWindow)
{
    // Read in full, these references would stand for 20,000 times 1000 spaces, or 20 million
    // bytes. As all of it is white space, a reader that counted only what it keeps would not
    // notice any limit before the closing "x".
    const std::string references = repeated("&gap;", 20'000);
    // One entry for each way a value is read: a refinement's text, a title, where the first with
    // text wins, and a publisher, where a later one replaces it. The closing tags in the next
    // array belong to these by index, so both must be extended together and in the same order.
    const char *const elements[] = {"<meta refines=\"#c\" property=\"role\">", "<dc:title>", "<dc:publisher>"};
    const char *const ends[] = {"</meta>", "</dc:title>", "</dc:publisher>"};
    for (std::size_t i = 0; i < std::size(elements); ++i) {
        SCOPED_TRACE(elements[i]);
        // The creator carries the id that the first element refines, so that its role is really
        // looked up. Entities stay as reference nodes in the tree, hence following them is up to
        // the code under test and not to the parser.
        const std::string document = "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY gap \"" + repeated(" ", 1000) +
                                     "\">]>"
                                     "<package version=\"3.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><metadata>"
                                     "<dc:creator id=\"c\">C</dc:creator>" +
                                     elements[i] + references + "x" + ends[i] + "</metadata></package>";
        // Only the difference between the two readings is used, so work counted by earlier tests
        // or earlier turns of the loop does not matter. Nothing else that counts may be put
        // between them.
        const bounded::Work before = bounded::work_done();
        read_document(document);
        const bounded::Work after = bounded::work_done();
        // Far below the 20,000 references, so a walk over all of them fails, yet with ample room
        // for the few other nodes of the document. The test limits the cost only and does not
        // check which values come out.
        EXPECT_LT(after.nodes_visited - before.nodes_visited, 1'000u);
        // 65,536 bytes are about 65 expansions of the 1000-byte entity. This catches a reader that
        // visits few nodes but still copies far more text than a field can use.
        EXPECT_LT(after.bytes_copied - before.bytes_copied, 64u * 1024);
    }
}

} // namespace
