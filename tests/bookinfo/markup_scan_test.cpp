// The markup scan before parsing: attributes counted per start tag with
// quoted values, comments, CDATA, processing instructions and declarations
// passed over; the node estimate never below the tree libxml2 builds; and
// the limits the loader applies.
#include <string>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "c_resources.h"
#include "hostile_packages.h"
#include "markup_scan.h"

namespace {

// Runs count_markup and a libxml2 parse over the same documents and compares the two. A table row
// supplies a document and its expected attribute count; parsed_nodes parses it and tree_nodes
// counts what was built, which the estimate may exceed but not undercut. Large generated documents
// must also stay within four times the tree. The last test puts counts at and just past each limit
// into within_parser_limits.
struct ScanCase {
    const char *name;
    std::string document;
    std::size_t most_attributes;
};

// Tags inside an entity's declared value count, because a reference can bring them into the tree:
// the tag with w, x, y and z gives 4. Numeric references for angle brackets are replaced when the
// value is read, so they form tags as well.
const ScanCase scan_cases[] = {
    {"no attributes", "<a><b/>text</a>", 0},
    {"the largest tag counts", "<a x='1'><b x=\"1\" y=\"2\" z='3'/><c/></a>", 3},
    {"white space around the equals sign", "<a x = \"1\"\ty\n=\n'2'/>", 2},
    {"quoted equals signs and angle brackets", "<a x=\"a=b>c\" y='=>='/>", 2},
    {"a comment", "<a><!-- <b x='1' y='2'/> = = --></a>", 0},
    {"CDATA", "<a><![CDATA[<b x='1' y='2'/> ]]></a>", 0},
    {"a processing instruction", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a><?pi x='1' y='2'?></a>", 0},
    {"text with equals signs and a closing bracket", "<a>x = y > z</a>", 0},
    {"end tags", "<a x='1'></a >", 1},
    {"a document type and its declarations", "<!DOCTYPE a [<!ATTLIST a x CDATA \"=\" y CDATA '='>]><a/>", 0},
    {"markup inside an entity", "<!DOCTYPE a [<!ENTITY e \"<b x='1' y='2' z='3' w='4'/>\">]><a>&e;</a>", 4},
    {"markup inside an entity in single quotes", "<!DOCTYPE a [<!ENTITY e '<b x=\"1\" y=\"2\"/>'>]><a>&e;</a>", 2},
    {"markup as character references inside an entity",
     "<!DOCTYPE a [<!ENTITY e \"&#60;b x='1' y='2'/&#x3E;&#x3c;c/&#62;\">]><a>&e;</a>", 2},
    {"character and predefined references", "<a x='&lt;&#61;'>&amp;&lt;&gt;&apos;&quot;&#x3D;</a>", 1},
    {"a public identifier", "<!DOCTYPE a PUBLIC \"-//x//=\" \"a>=.dtd\"><a x='1'/>", 1},
};

// The loop follows siblings and the recursion follows children. An attribute counts one for itself
// plus the nodes of its value, so an element with the single attribute x='1' gives 3.
std::size_t tree_nodes(const xmlNode *node)
{
    std::size_t count = 0;
    for (; node; node = node->next) {
        ++count;
        if (node->type == XML_ELEMENT_NODE)
            for (const xmlAttr *attribute = node->properties; attribute; attribute = attribute->next)
                count += 1 + tree_nodes(attribute->children);
        // In libxml2 a reference node's children pointer leads to the entity declaration, so
        // descending here would count shared content again for each reference.
        if (node->type != XML_ENTITY_REF_NODE) count += tree_nodes(node->children);
    }
    return count;
}

// The tree's nodes, entity declarations' own trees included.
std::size_t parsed_nodes(const std::string &document)
{
    owned::silence_xml_errors();
    const owned::Document tree(xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, 0));
    // The largest value marks a failed parse, so an ordinary estimate cannot meet the lower bound
    // for an unparsable document.
    if (!tree) return SIZE_MAX;
    std::size_t count = tree_nodes(xmlDocGetRootElement(tree.get()));
    // Entity content skipped at the references is added here, once per declaration.
    if (tree->intSubset)
        for (const xmlNode *declaration = tree->intSubset->children; declaration; declaration = declaration->next)
            if (declaration->type == XML_ENTITY_DECL) count += tree_nodes(declaration->children);
    return count;
}

TEST(MarkupScan, CountsAttributesAndBoundsTheTree)
{
    for (const ScanCase &row : scan_cases) {
        SCOPED_TRACE(row.name);
        const MarkupCounts counts = count_markup(row.document);
        EXPECT_EQ(counts.most_attributes, row.most_attributes);
        const std::size_t parsed = parsed_nodes(row.document);
        ASSERT_NE(parsed, SIZE_MAX) << "fixture is not well-formed";
        EXPECT_GE(counts.nodes, parsed);
    }
}

TEST(MarkupScan, EstimateOnHostileDocumentsStaysAboveTheTree)
{
    const std::string documents[] = {hostile::entity_description(1000, 3000), hostile::entity_content_attribute(1000, 3000),
                                     hostile::sibling_texts(5000), hostile::many_attributes(5000)};
    for (const std::string &document : documents) {
        const MarkupCounts counts = count_markup(document);
        EXPECT_GE(counts.nodes, parsed_nodes(document));
        EXPECT_LE(counts.nodes, 4 * parsed_nodes(document)) << "an estimate far above the tree refuses real books";
    }
}

TEST(MarkupScan, EscapedMarkupIsTextNotReferences)
{
    const std::string escaped =
        hostile::package("<dc:description>" + hostile::repeated("&lt;p&gt;a&amp;b&lt;/p&gt;&#10;", 5000) + "</dc:description>");
    // The text holds 6 references in each of 5000 pieces. Counting those 30000 as nodes would go
    // far past the slack of ten.
    EXPECT_LE(count_markup(escaped).nodes, parsed_nodes(escaped) + 10);
}

TEST(MarkupScan, Limits)
{
    EXPECT_TRUE(within_parser_limits(count_markup(hostile::many_attributes(start_tag_attribute_limit))));
    // The limit itself is still accepted; the first refused value is one above it.
    EXPECT_FALSE(within_parser_limits(count_markup(hostile::many_attributes(start_tag_attribute_limit + 1))));
    EXPECT_TRUE(within_parser_limits({tree_node_limit, 0}));
    EXPECT_FALSE(within_parser_limits({tree_node_limit + 1, 0}));
    // Unterminated constructs end the scan; nothing reads past the bytes.
    for (const char *cut : {"<a x='1", "<!-- open", "<![CDATA[ open", "<?pi", "<!DOCTYPE a [<!ENTITY e \"<b", "<", "&"})
        EXPECT_LE(count_markup(cut).most_attributes, 1u) << cut;
}

} // namespace
