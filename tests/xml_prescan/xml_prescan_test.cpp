// The scan of every XML document before parsing: the internal subset's
// allow-list, the encodings it reads, attributes counted per start tag
// with quoted values, comments, CDATA, processing instructions and
// declarations passed over; the node estimate never below the tree
// libxml2 builds; and work linear in the document's size, whatever it holds.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "helpers/owners_xml.h"
#include "hostile_packages.h"
#include "xml_prescan.h"

namespace {

// libxml2's default handler prints each error to stderr. Passing a null function would only bring
// that default back, so a handler that does nothing is installed instead.
void ignore_error(void *, const char *, ...) {}
void ignore_structured(void *, const xmlError *) {}

// Gives a null document for input that is not well-formed, because the recover option is not set.
// Without the option that substitutes entities, references stay in the tree as nodes of their own,
// which tree_nodes below relies on. XML_PARSE_NONET keeps a fixture's external identifier from
// causing a network fetch.
owned::XmlDocument parse(const std::string &document)
{
    xmlSetGenericErrorFunc(nullptr, ignore_error);
    // The cast bridges libxml2 releases whose handler type takes a pointer to a const error and
    // those whose type takes a pointer to a plain one.
    xmlSetStructuredErrorFunc(nullptr, reinterpret_cast<xmlStructuredErrorFunc>(ignore_structured));
    return owned::XmlDocument(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, XML_PARSE_NONET));
}

// ---- The internal subset ----------------------------------------------------

struct SubsetCase {
    const char *name;
    std::string document;
    // A row marked true is also parsed, so its document has to be well-formed; a refused row never
    // reaches the parser and may be broken.
    bool allowed;
};

// The body refers only to the predefined amp, so the document stays well-formed whichever entities
// the subset declares or leaves out.
std::string with_subset(const std::string &subset)
{
    return "<?xml version=\"1.0\"?>\n<!DOCTYPE p [" + subset + "]>\n<p>&amp;</p>";
}

// Rows come in near pairs that differ in one feature. A character reference to a letter passes,
// while one to a less-than sign or an ampersand is refused, since it would put markup back into
// the entity's text. A new allowed row must contain only general entities and comments in its
// subset, or the tree check in the test below fails.
const SubsetCase subset_cases[] = {
    {"no document type", "<p/>", true},
    {"an external identifier only", "<!DOCTYPE p PUBLIC \"-//x//=\" \"a>[=.dtd\"><p/>", true},
    {"an empty subset", with_subset(""), true},
    {"comments", with_subset("<!-- <!ENTITY % x 'y'> --> <!--ATTLIST-->"), true},
    {"plain entities, both quotes", with_subset("<!ENTITY a \"one 'two' > ] three\">\n<!ENTITY b\t'\"x\"'>"), true},
    {"character references that are text", with_subset("<!ENTITY a \"&#65;&#x3E;&#0037;&#x20AC;\">"), true},
    {"an external identifier and a subset", "<!DOCTYPE p SYSTEM \"p[.dtd\" [<!ENTITY a \"x\">]><p/>", true},
    {"markup in an entity", with_subset("<!ENTITY a \"<b/>\">"), false},
    {"markup as a character reference", with_subset("<!ENTITY a \"&#60;b/>\">"), false},
    {"markup as a hexadecimal reference", with_subset("<!ENTITY a \"&#x3c;b/>\">"), false},
    {"an ampersand as a character reference", with_subset("<!ENTITY a \"&#38;b;\">"), false},
    {"an entity reference in an entity", with_subset("<!ENTITY a \"x\"><!ENTITY b \"&a;&a;\">"), false},
    {"a predefined entity in an entity", with_subset("<!ENTITY a \"&lt;\">"), false},
    {"a reference without its semicolon", with_subset("<!ENTITY a \"&#65\">"), false},
    {"a parameter entity", with_subset("<!ENTITY % d \"<!ENTITY x 'y'>\"> %d;"), false},
    {"a parameter entity reference in a literal", with_subset("<!ENTITY a \"%d;\">"), false},
    {"an attribute list", with_subset("<!ATTLIST p xmlns:x CDATA \"urn:x\">"), false},
    {"an element declaration", with_subset("<!ELEMENT p ANY>"), false},
    {"a notation", with_subset("<!NOTATION n SYSTEM \"n\">"), false},
    {"an external entity", with_subset("<!ENTITY a SYSTEM \"file:///etc/passwd\">"), false},
    {"an unparsed entity", with_subset("<!ENTITY a \"x\" NDATA n>"), false},
    {"a processing instruction in the subset", with_subset("<?pi x?>"), false},
    {"a parameter entity reference alone", with_subset("%d;"), false},
    {"a second document type", "<!DOCTYPE p><!DOCTYPE p [<!ATTLIST p a CDATA 'x'>]><p/>", false},
    {"a declaration outside the document type", "<!ENTITY a \"x\"><p/>", false},
};

TEST(XmlPrescan, AllowsOnlyPlainEntitiesAndComments)
{
    for (const SubsetCase &row : subset_cases) {
        SCOPED_TRACE(row.name);
        const xml_prescan::Report report = xml_prescan::scan(row.document);
        EXPECT_EQ(report.allowed, row.allowed) << (report.reason ? report.reason : "");
        // A reason is given exactly when a document is refused, so callers can print it without a
        // second check.
        EXPECT_EQ(report.reason == nullptr, report.allowed);
        if (!row.allowed) continue;
        // What it lets through, the parser reads as declarations of text.
        const owned::XmlDocument tree = parse(row.document);
        // An assertion that ends the test, as the tree is dereferenced on the next line.
        ASSERT_TRUE(tree) << "fixture is not well-formed";
        // A document without a DOCTYPE has no internal subset to walk.
        if (!tree->intSubset) continue;
        for (const xmlNode *node = tree->intSubset->children; node; node = node->next) {
            EXPECT_TRUE(node->type == XML_ENTITY_DECL || node->type == XML_COMMENT_NODE) << node->type;
            if (node->type != XML_ENTITY_DECL) continue;
            // xmlEntity begins with the same fields as xmlNode, which is why declarations can hang
            // in a list of nodes. The cast is valid only after the type check above.
            const auto *entity = reinterpret_cast<const xmlEntity *>(node);
            // Tells general entities with a literal value from parameter, external and unparsed
            // ones, which share the same node type.
            EXPECT_EQ(entity->etype, XML_INTERNAL_GENERAL_ENTITY);
            // libxml2 keeps the value here with character references already replaced, so a
            // less-than sign written as a number would show up as the character itself. In the row
            // of text references, &#65; arrives as A and &#x3E; as a greater-than sign, and
            // neither is in the searched set.
            const std::string content = entity->content ? reinterpret_cast<const char *>(entity->content) : "";
            EXPECT_EQ(content.find_first_of("<&"), std::string::npos) << content;
        }
    }
}

// Both caps are inclusive: a subset exactly at the limit passes, and one entity or one byte more
// is refused. The byte cap is on the sum over all values, not on a single one, which is why the
// text is split between two entities.
TEST(XmlPrescan, EntityCountAndSizeCapped)
{
    std::string many;
    // Each name carries its index, so no declaration repeats an earlier name and the count is one
    // of distinct entities.
    for (std::size_t i = 0; i < xml_prescan::max_entities; ++i) many += "<!ENTITY e" + std::to_string(i) + " 'v'>";
    EXPECT_TRUE(xml_prescan::scan(with_subset(many)).allowed);
    EXPECT_FALSE(xml_prescan::scan(with_subset(many + "<!ENTITY last 'v'>")).allowed);
    // Two halves add up to the cap only if max_entity_bytes is even. With an odd cap they would
    // come to one byte less, and the extra x below would reach the limit instead of passing it.
    const std::string half(xml_prescan::max_entity_bytes / 2, 'x');
    EXPECT_TRUE(xml_prescan::scan(with_subset("<!ENTITY a '" + half + "'><!ENTITY b '" + half + "'>")).allowed);
    EXPECT_FALSE(xml_prescan::scan(with_subset("<!ENTITY a '" + half + "'><!ENTITY b '" + half + "x'>")).allowed);
}

// ---- Encodings --------------------------------------------------------------

std::string utf16(const std::string &ascii, bool big_endian, bool mark)
{
    // Without a mark the scan has only the zero bytes around the first characters to tell the byte
    // order from.
    std::string units = mark ? (big_endian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (const char c : ascii) {
        // Each ASCII character becomes one two-byte unit: p, 0x70, gives 00 70 in big-endian order
        // and 70 00 in little-endian. The braces build the string from a list of characters, so
        // the zero byte is kept and does not end it.
        units += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return units;
}

// The danger is a parser that understands an encoding the scan does not: declarations would pass
// unseen. So the same attribute list is shown to be read by libxml2 and refused by the scan in all
// four forms of UTF-16, and encodings the scan cannot follow are refused outright.
TEST(XmlPrescan, ReadsUtf16AndRefusesWhatItCannotRead)
{
    // Two attributes on the only tag give the expected count of 2, which a scan that took the zero
    // bytes for part of the text could not be relied on to find.
    const std::string plain = "<?xml version=\"1.0\"?><p a='1' b='2'>x</p>";
    const std::string attlist = "<?xml version=\"1.0\"?><!DOCTYPE p [<!ATTLIST p a CDATA 'x'>]><p/>";
    for (const bool big : {false, true}) {
        for (const bool mark : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big" : "little") + (mark ? " endian, marked" : " endian"));
            const xml_prescan::Report report = xml_prescan::scan(utf16(plain, big, mark));
            EXPECT_TRUE(report.allowed);
            EXPECT_EQ(report.most_attributes, 2u);
            ASSERT_TRUE(parse(utf16(plain, big, mark)));
            EXPECT_TRUE(parse(utf16(attlist, big, mark))) << "the parser reads the subset";
            EXPECT_FALSE(xml_prescan::scan(utf16(attlist, big, mark)).allowed) << "and so does the scan";
        }
    }
    struct Case {
        const char *name;
        std::string document;
        bool allowed;
    };
    // The UTF-7 row hides its angle brackets in escapes, so a reader of plain bytes finds no
    // document type in it. The row declaring Latin-1 is UTF-16 only up to the end of its XML
    // declaration; the element after it is in single bytes, so its meaning depends on switching
    // encoding midway. The UCS-4 string needs its explicit length of 16 because it starts with
    // zero bytes.
    const Case cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?><p/>", true},
        {"ISO-8859-15", "<?xml version='1.0' encoding=\"iso-8859-15\"?><p/>", true},
        {"windows-1252", "<?xml version='1.0' encoding='windows-1252'?><p/>", true},
        {"UTF-16 declaring UTF-8", utf16("<?xml version='1.0' encoding='UTF-8'?><p/>", false, true), true},
        {"UTF-7", "<?xml version='1.0' encoding='UTF-7'?>+ADw-!DOCTYPE p +AFs-+ADw-!ATTLIST p a CDATA 'x'>]><p/>",
         false},
        {"UTF-16 declaring Latin-1", utf16("<?xml version='1.0' encoding='ISO-8859-1'?>", false, true) + "<p/>", false},
        {"Shift JIS", "<?xml version='1.0' encoding='Shift_JIS'?><p/>", false},
        {"UCS-4", std::string("\0\0\0<\0\0\0p\0\0\0/\0\0\0>", 16), false},
        {"EBCDIC", "\x4C\x6F\xA7\x94\x93@\xA5\x85\x99", false},
    };
    for (const Case &row : cases) EXPECT_EQ(xml_prescan::scan(row.document).allowed, row.allowed) << row.name;
}

// ---- Counting ---------------------------------------------------------------

struct CountCase {
    const char *name;
    std::string document;
    // The largest count on any one start tag, not the sum over the document: tags with one, three
    // and no attributes give 3.
    std::size_t most_attributes;
};

// Every row has to be allowed and well-formed, as the test parses each one. Most hide equals
// signs, quotes or angle brackets where they are not attributes, so a scan that merely counted
// equals signs would give too high a number.
const CountCase count_cases[] = {
    {"no attributes", "<a><b/>text</a>", 0},
    {"the largest tag counts", "<a x='1'><b x=\"1\" y=\"2\" z='3'/><c/></a>", 3},
    {"white space around the equals sign", "<a x = \"1\"\ty\n=\n'2'/>", 2},
    {"quoted equals signs and angle brackets", "<a x=\"a=b>c\" y='=>='/>", 2},
    {"a comment", "<a><!-- <b x='1' y='2'/> = = --></a>", 0},
    {"CDATA", "<a><![CDATA[<b x='1' y='2'/> ]]></a>", 0},
    {"a processing instruction", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><?pi x='1' y='2'?></a>", 0},
    {"text with equals signs and a closing bracket", "<a>x = y > z</a>", 0},
    {"end tags", "<a x='1'></a >", 1},
    {"entities in the subset", "<!DOCTYPE a [<!ENTITY e \"x = y\"><!ENTITY f 'z'>]><a>&e;&f;&e;</a>", 0},
    {"character and predefined references", "<a x='&lt;&#61;'>&amp;&lt;&gt;&apos;&quot;&#x3D;</a>", 1},
    {"a public identifier", "<!DOCTYPE a PUBLIC \"-//x//=\" \"a>=.dtd\"><a x='1'/>", 1},
};

// Counts a node, its following siblings and everything below them. For <a x='1'><b/></a> it adds 1
// for a, 1 for the attribute, 1 for the text node holding its value and 1 for b, making 4.
// Siblings are taken in a loop and only depth recurses, so thousands of siblings use no extra
// stack.
std::size_t tree_nodes(const xmlNode *node)
{
    std::size_t count = 0;
    for (; node; node = node->next) {
        ++count;
        // Only element nodes have a list of properties; other node types have a different layout,
        // so the field must not be read for them.
        if (node->type == XML_ELEMENT_NODE)
            for (const xmlAttr *attribute = node->properties; attribute; attribute = attribute->next)
                count += 1 + tree_nodes(attribute->children);
        // A reference node's child is the entity's declaration, which the reference does not own.
        // Following it would count the same declaration again for each reference; parsed_nodes
        // adds declarations once instead.
        if (node->type != XML_ENTITY_REF_NODE) count += tree_nodes(node->children);
    }
    return count;
}

// The tree's nodes, entity declarations' own trees included.
std::size_t parsed_nodes(const std::string &document)
{
    const owned::XmlDocument tree = parse(document);
    // The largest value stands for a document that did not parse, so a broken fixture fails the
    // lower bound on the estimate instead of meeting it with a count of zero.
    if (!tree) return SIZE_MAX;
    // The count covers the root and what follows it; declarations sit under the internal subset
    // and are added separately below.
    std::size_t count = tree_nodes(xmlDocGetRootElement(tree.get()));
    if (tree->intSubset)
        for (const xmlNode *declaration = tree->intSubset->children; declaration; declaration = declaration->next)
            if (declaration->type == XML_ENTITY_DECL) count += 1 + tree_nodes(declaration->children);
    return count;
}

// Attribute counts must match exactly, while the node count need only be no lower than the real
// tree. A low estimate would let a document through that costs more memory than was budgeted for.
TEST(XmlPrescan, CountsAttributesAndBoundsTheTree)
{
    for (const CountCase &row : count_cases) {
        SCOPED_TRACE(row.name);
        const xml_prescan::Report report = xml_prescan::scan(row.document);
        EXPECT_TRUE(report.allowed);
        EXPECT_EQ(report.most_attributes, row.most_attributes);
        const std::size_t parsed = parsed_nodes(row.document);
        ASSERT_NE(parsed, SIZE_MAX) << "fixture is not well-formed";
        EXPECT_GE(report.nodes, parsed);
    }
}

// Bounds the estimate from both sides: too low lets costly documents pass, too high turns away
// ordinary ones.
TEST(XmlPrescan, EstimateOnHostileDocumentsStaysAboveTheTree)
{
    const std::string documents[] = {hostile::entity_description(1000, 3000),
                                     hostile::entity_content_attribute(1000, 3000), hostile::sibling_texts(5000),
                                     hostile::many_attributes(5000)};
    for (const std::string &document : documents) {
        const xml_prescan::Report report = xml_prescan::scan(document);
        EXPECT_TRUE(report.allowed);
        EXPECT_GE(report.nodes, parsed_nodes(document));
        EXPECT_LE(report.nodes, 4 * parsed_nodes(document)) << "an estimate far above the tree refuses real books";
    }
    // Predefined and character references become part of the surrounding text, not nodes. Each
    // repeated piece has six of them, so a scan that counted a node for each would be about 30,000
    // too high, where only 10 are allowed.
    const std::string escaped = hostile::package(
        "<dc:description>" + hostile::repeated("&lt;p&gt;a&amp;b&lt;/p&gt;&#10;", 5000) + "</dc:description>");
    EXPECT_LE(xml_prescan::scan(escaped).nodes, parsed_nodes(escaped) + 10);
}

// The limit itself still parses and one attribute more does not. The check goes through parseable,
// which applies the limits on top of the report's allowed flag.
TEST(XmlPrescan, AttributeLimit)
{
    EXPECT_TRUE(
        xml_prescan::parseable(xml_prescan::scan(hostile::many_attributes(xml_prescan::start_tag_attribute_limit))));
    EXPECT_FALSE(xml_prescan::parseable(
        xml_prescan::scan(hostile::many_attributes(xml_prescan::start_tag_attribute_limit + 1))));
    // Unterminated constructs end the scan; nothing reads past the bytes.
    for (const char *cut : {"<a x='1", "<!-- open", "<![CDATA[ open", "<?pi", "<!DOCTYPE a [<!ENTITY e \"b", "<", "&",
                            "<!DOCTYPE a [<!ENTITY e \"&#", "<?xml version='1.0' encoding='"})
        EXPECT_LE(xml_prescan::scan(cut).most_attributes, 1u) << cut;
}

// ---- The parser's work ----------------------------------------------------------

struct ParserWorkCase {
    const char *name;
    std::string document;
    // For each start tag, the declarations seen so far, its own included, times the names on the
    // tag: the element's and one for each attribute. With one declaration and one attribute that
    // is 1 x 2 = 2.
    std::uint64_t namespace_lookups;
    // The square of each tag's attribute count, summed over the tags; namespace declarations count
    // as attributes here.
    std::uint64_t attribute_pairs;
    // For each reference to a declared entity, the length of its value; undeclared names,
    // predefined entities and character references add nothing.
    std::uint64_t expanded_bytes;
};

// The name e is declared twice. XML binds the first value, 3 bytes, but the rows expect 8 bytes
// for each reference, the length of the second, so the estimate does not fall below the real
// expansion.
const std::string two_entities = "<!DOCTYPE a [<!ENTITY e 'abc'><!ENTITY long '12345'><!ENTITY e 'abcdefgh'>]>";

// Sums are left written out so each term can be matched to a tag. In the prefix row, a has one
// declaration and two names, giving 2; p:b gives 1; p:c with one attribute gives 2. Its pairs are
// 1, 0 and 1. In the expansion row, the attribute takes 8 + 5 and the text 8 + 8, making 29.
const ParserWorkCase parser_work_cases[] = {
    {"no namespaces", "<a x='1' y='2'><b/></a>", 0, 4, 0},
    {"a prefix declared, then used", "<a xmlns:p='urn:p'><p:b/><p:c p:x='1'/></a>", 2 + 1 + 2, 1 + 0 + 1, 0},
    {"default and prefixed declarations on one tag", "<a xmlns='urn:a' xmlns:p='urn:p' x='1'/>", 2 * 4, 9, 0},
    {"white space around the equals sign", "<a xmlns:p = 'urn:p'/>", 2, 1, 0},
    {"names that only begin like a declaration", "<a xmlnsx='1' x:xmlns='2'/>", 0, 4, 0},
    {"an equals sign quoted in a value", "<a t='xmlns:p=1'/>", 0, 1, 0},
    // Declarations stay counted after their element ends: an estimate
    // from above.
    {"declarations of earlier siblings", "<r><a xmlns:p='urn:p'/><b/><c/></r>", 2 + 1 + 1, 1, 0},
    {"references expand in text and attribute values", two_entities + "<a t='&e;&long;'>&e;&e;&nope;&lt;&#65;</a>", 0,
     1, 8 + 5 + 8 + 8},
    {"a name that only begins like an entity's", two_entities + "<a>&ee;&lon;&e</a>", 0, 0, 0},
    {"references without an internal subset", "<a>&e;&e;</a>", 0, 0, 0},
    // Entities count what their text can take in UTF-8.
    {"a character reference counts four bytes", "<!DOCTYPE a [<!ENTITY e 'x&#65536;'>]><a>&e;</a>", 0, 0, 5},
    {"a byte of a single-byte encoding counts two",
     "<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE a [<!ENTITY e 'caf\xE9'>]><a>&e;</a>", 0, 0, 5},
};

TEST(XmlPrescan, EstimatesTheParsersWork)
{
    for (const ParserWorkCase &row : parser_work_cases) {
        SCOPED_TRACE(row.name);
        const xml_prescan::Report report = xml_prescan::scan(row.document);
        EXPECT_TRUE(report.allowed);
        EXPECT_EQ(report.namespace_lookups, row.namespace_lookups);
        EXPECT_EQ(report.attribute_pairs, row.attribute_pairs);
        EXPECT_EQ(report.expanded_bytes, row.expanded_bytes);
        // The total is rebuilt from report.nodes, as rows do not fix a node count, and from the
        // rows' own figures for the other three terms. A new kind of work has to be added here
        // too.
        EXPECT_EQ(report.parser_work, report.nodes * xml_prescan::node_work +
                                          row.namespace_lookups * xml_prescan::namespace_lookup_work +
                                          row.attribute_pairs * xml_prescan::attribute_pair_work +
                                          row.expanded_bytes * xml_prescan::expanded_byte_work);
        EXPECT_TRUE(xml_prescan::parseable(report));
    }
}

// Each term alone takes a small document over the one budget; the same
// shape a hundred times smaller stays within it.
TEST(XmlPrescan, OneBudgetForEveryKindOfWork)
{
    // Each pair keeps one shape and changes its scale, so that a refusal can be put down to the
    // amount of work: the nodes row goes from 2,500,000 elements to 25,000.
    const struct {
        const char *name;
        std::string over, within;
    } rows[] = {
        {"namespace declarations in scope x names", hostile::namespace_declarations(20, 4'000, 50'000),
         hostile::namespace_declarations(20, 40, 5'000)},
        {"attributes squared per tag", hostile::attribute_tags(120, 4'096), hostile::attribute_tags(4, 4'096)},
        {"entity references expanded", hostile::entity_creators(8'000, 240'000),
         hostile::entity_creators(8'000, 2'400)},
        {"nodes", hostile::package(hostile::repeated("<b/>", 2'500'000)),
         hostile::package(hostile::repeated("<b/>", 25'000))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const xml_prescan::Report over = xml_prescan::scan(row.over);
        // The allowed flag covers declarations and encodings only. It must stay true here, or
        // parseable would fail for another reason and the budget would go untested.
        EXPECT_TRUE(over.allowed) << "refused for its work, not its declarations";
        EXPECT_GT(over.parser_work, xml_prescan::parser_work_limit);
        EXPECT_FALSE(xml_prescan::parseable(over));
        EXPECT_TRUE(xml_prescan::parseable(xml_prescan::scan(row.within)));
    }
}

// ---- Work ---------------------------------------------------------------------

// Documents of `size` bytes shaped to make a scan that searches ahead from
// each byte, or starts again at an earlier one, quadratic.
struct Shape {
    const char *name;
    // Lambdas without captures convert to this plain pointer, and each document is built only when
    // its size is tested, so no more than one of them is held at a time.
    std::string (*make)(std::size_t size);
};

// Adds whole pieces as long as the result, tail included, stays within size, so the length falls
// short by less than one piece. With head <p>, piece & and size 10, seven ampersands are added.
// The piece must not be empty, or the loop would not end.
std::string filled(std::string head, const std::string &piece, std::size_t size, const std::string &tail = "")
{
    while (head.size() + piece.size() + tail.size() <= size) head += piece;
    return head + tail;
}

// Pieces are chosen so that nearly every position looks like the start or end of something: each
// dash could begin the end of a comment, each ampersand a reference. Most of these documents are
// not well-formed and are only scanned, never parsed. The UTF-16 head needs its explicit length of
// 8 because of its zero bytes.
const Shape shapes[] = {
    {"an unterminated entity of 'a' without ';'",
     [](std::size_t size) { return filled("<!DOCTYPE p [<!ENTITY e \"", "a", size); }},
    {"an entity of character references",
     [](std::size_t size) { return filled("<!DOCTYPE p [<!ENTITY e \"", "&#0000000065;", size); }},
    {"ampersands in text", [](std::size_t size) { return filled("<p>", "&", size); }},
    {"ampersands in an attribute", [](std::size_t size) { return filled("<p a='", "&a", size); }},
    {"an unterminated comment of dashes", [](std::size_t size) { return filled("<!--", "-", size); }},
    {"an unterminated CDATA of brackets", [](std::size_t size) { return filled("<![CDATA[", "]]", size); }},
    {"an unterminated processing instruction", [](std::size_t size) { return filled("<?pi", "??", size); }},
    {"a subset of comments", [](std::size_t size) { return filled("<!DOCTYPE p [", "<!---->", size); }},
    {"an encoding declaration of 'encoding'", [](std::size_t size) { return filled("<?xml ", "encoding", size); }},
    {"start tags", [](std::size_t size) { return filled("", "<a b='<' c=\"&\">", size); }},
    {"UTF-16 text",
     [](std::size_t size) { return filled(std::string("\xFF\xFE<\0p\0>\0", 8), std::string("&\0", 2), size); }},
};

TEST(XmlPrescan, WorkIsLinearInSize)
{
    constexpr std::size_t megabyte = std::size_t{1} << 20;
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        std::size_t first = 0;
        // The size of one megabyte has to come first, as its work is the measure for the larger
        // ones.
        for (const std::size_t megabytes : {1u, 2u, 4u, 8u}) {
            const std::string document = shape.make(megabytes * megabyte);
            const std::size_t work = xml_prescan::scan(document).work;
            // Half the size leaves room for UTF-16, where one step can take in a unit of two
            // bytes.
            EXPECT_GE(work, document.size() / 2) << "the scan reads the whole document";
            EXPECT_LE(work, 8 * document.size()) << megabytes << " MB";
            // Larger documents may cost their multiple of the first, plus 64 steps per megabyte
            // for fixed costs. At 8 MB that is 8 times the first plus 512, where quadratic work
            // would be about 64 times the first.
            if (megabytes == 1)
                first = work;
            else
                EXPECT_LE(work, megabytes * first + megabytes * 64) << megabytes << " MB";
        }
    }
}

} // namespace
