// collect_metadata over small package documents: each rule, the replace and
// join modes, names in any namespace, texts with entities, CDATA and mixed
// content, and values far beyond their fields' capacities.
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "bookinfo.h"
#include "c_resources.h"
#include "metadata.h"

namespace {

struct FieldView {
    const char *name;
    const char *(*value)();
};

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
    std::memset(&BookMetadata, 0, sizeof BookMetadata);
    owned::silence_xml_errors();
    const owned::Document tree(xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, 0));
    ASSERT_TRUE(tree) << "fixture is not well-formed";
    collect_metadata(xmlDocGetRootElement(tree.get()), tree.get());
}

// A package document whose metadata element holds body.
std::string package(const std::string &body, const std::string &after = "")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\">"
           "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">" +
           body + "</metadata>" + after + "</package>";
}

struct MetadataCase {
    const char *name;
    std::string document;
    std::map<std::string, std::string> expected; // fields not named stay empty
};

void expect_fields(const MetadataCase &row)
{
    for (const FieldView &field : fields) {
        const auto found = row.expected.find(field.name);
        const std::string expected = found == row.expected.end() ? "" : found->second;
        EXPECT_EQ(field.value(), expected) << "field " << field.name;
    }
}

const MetadataCase metadata_cases[] = {
    {"every rule once",
     package("<dc:title>T</dc:title><dc:creator opf:role=\"aut\">A</dc:creator>"
             "<dc:creator opf:role=\"trl\">Tr</dc:creator><dc:creator opf:role=\"ill\">Il</dc:creator>"
             "<dc:language>fr</dc:language><dc:publisher>P</dc:publisher><dc:rights>R</dc:rights>"
             "<dc:source>S</dc:source><dc:description>D</dc:description><dc:date>2001-02-03</dc:date>"
             "<dc:subject>Su</dc:subject><meta name=\"calibre:series\" content=\"Se\"/>"
             "<meta name=\"calibre:series_index\" content=\"3\"/>"
             "<dc:identifier opf:scheme=\"ISBN\">978</dc:identifier>"),
     {{"title", "T"}, {"authors", "A"}, {"translators", "Tr"}, {"illustrators", "Il"}, {"language", "fr"},
      {"publisher", "P"}, {"rights", "R"}, {"source", "S"}, {"description", "D"}, {"date", "2001"},
      {"subjects", "Su"}, {"series", "Se"}, {"series_index", "3"}, {"isbn", "978"}}},
    {"joined lists keep document order",
     package("<dc:creator opf:role=\"aut\">A</dc:creator><dc:subject>x</dc:subject>"
             "<dc:creator opf:role=\"trl\">T1</dc:creator><dc:creator opf:role=\"aut\">B</dc:creator>"
             "<dc:subject>y</dc:subject><dc:creator opf:role=\"ill\">I1</dc:creator>"
             "<dc:creator opf:role=\"trl\">T2</dc:creator><dc:subject>z</dc:subject>"
             "<dc:creator opf:role=\"ill\">I2</dc:creator>"),
     {{"authors", "A, B"}, {"translators", "T1, T2"}, {"illustrators", "I1, I2"}, {"subjects", "x, y, z"}}},
    {"role in any namespace or none",
     package("<dc:creator role=\"aut\">Plain</dc:creator><dc:creator xmlns:x=\"urn:x\" x:role=\"aut\">Other</dc:creator>"),
     {{"authors", "Plain, Other"}}},
    {"creator without role or with a wrong-case role is recorded nowhere",
     package("<dc:creator>Nobody</dc:creator><dc:creator opf:role=\"AUT\">Upper</dc:creator>"
             "<dc:creator opf:role=\"edt\">Editor</dc:creator>"),
     {}},
    {"the last title wins", package("<dc:title>First</dc:title><dc:title>Second</dc:title>"), {{"title", "Second"}}},
    {"an empty element leaves its field as it was",
     package("<dc:title>Kept</dc:title><dc:title/><dc:publisher></dc:publisher>"), {{"title", "Kept"}}},
    {"an element with only child elements leaves its field as it was",
     package("<dc:title>Kept</dc:title><dc:title><b>inner</b><!-- c --></dc:title>"), {{"title", "Kept"}}},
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
    {"meta without content changes nothing",
     package("<meta name=\"calibre:series\" content=\"Saga\"/><meta name=\"calibre:series\"/>"
             "<meta name=\"calibre:series_index\">5</meta><meta property=\"calibre:series\" content=\"x\"/>"),
     {{"series", "Saga"}}},
    {"entity and character references are replaced",
     package("<dc:title>Tom &amp; Jerry &#38; &#x263A;</dc:title>"), {{"title", "Tom & Jerry & \xe2\x98\xba"}}},
    {"escaped markup arrives as plain characters",
     package("<dc:description>&lt;p&gt;Hello&lt;/p&gt;</dc:description>"), {{"description", "<p>Hello</p>"}}},
    {"markup inside CDATA arrives as plain characters",
     package("<dc:description><![CDATA[<p>Hi & bye</p>]]></dc:description>"), {{"description", "<p>Hi & bye</p>"}}},
    {"mixed content gives only the direct texts",
     package("<dc:description>before<b>lost</b>after</dc:description>"), {{"description", "beforeafter"}}},
    {"texts are stored unchanged",
     package("<dc:title>  two\n lines \t</dc:title>"), {{"title", "  two\n lines \t"}}},
    {"elements outside the metadata count",
     package("<dc:title>Inside</dc:title>", "<manifest><title>Outside</title></manifest>"), {{"title", "Outside"}}},
    {"internal entity text is taken, its elements are not walked",
     "<?xml version=\"1.0\"?><!DOCTYPE package [<!ENTITY who \"Ann &#38;#38; Bob\"><!ENTITY t \"<title>Hidden</title>\">]>"
     "<package><metadata><title>Shown</title><creator role=\"aut\">&who;</creator>&t;</metadata></package>",
     {{"title", "Shown"}, {"authors", "Ann & Bob"}}},
};

TEST(CollectMetadata, Rules)
{
    for (const MetadataCase &row : metadata_cases) {
        SCOPED_TRACE(row.name);
        read_document(row.document);
        expect_fields(row);
    }
}

TEST(CollectMetadata, FieldsAreNeverClearedBetweenCalls)
{
    read_document(package("<dc:title>Old</dc:title><dc:publisher>Pub</dc:publisher>"));
    const std::string second = package("<dc:title>New</dc:title>");
    owned::silence_xml_errors();
    const owned::Document tree(xmlReadMemory(second.data(), static_cast<int>(second.size()), "noname.xml", nullptr, 0));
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
    const char *field;
    std::string expected;
};

std::string repeated(std::string_view piece, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string joined_authors(std::size_t count)
{
    std::string body;
    for (std::size_t i = 0; i < count; ++i) body += "<dc:creator opf:role=\"aut\">" + repeated("a", 99) + "</dc:creator>";
    return package(body);
}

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
};

TEST(CollectMetadata, TextsBeyondCapacityAreCut)
{
    for (const CapacityCase &row : capacity_cases) {
        SCOPED_TRACE(row.name);
        read_document(row.document);
        for (const FieldView &field : fields)
            if (std::string_view(field.name) == row.field) {
                EXPECT_EQ(field.value(), row.expected);
            }
    }
}

} // namespace
