// The bounded reader against libxml2's own calls: the same texts and
// values (entities expanded, CDATA, mixed content, attribute defaults),
// every prefix at every capacity, and work that follows the capacity on
// documents built to multiply it.
#include <algorithm>
#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <libxml/parser.h>

#include "bounded_text.h"
#include "c_resources.h"
#include "hostile_packages.h"

namespace {

// Options are 0, so libxml2 is not asked to substitute entities: a reference in content stays a
// node of its own, and the readers under test must expand it themselves. A document that fails to
// parse comes back null, which each test checks before using it.
owned::XmlDocument parse(const std::string &document)
{
    owned::silence_xml_errors();
    return owned::XmlDocument(
        xmlReadMemory(document.data(), static_cast<int>(document.size()), "noname.xml", nullptr, 0));
}

// The first element named target, depth first.
xmlNode *target(xmlNode *node)
{
    // Covers the siblings from node onward and goes into each one's children before moving to the
    // next. A null node, as for an element without children, ends the loop at once and gives null.
    for (; node; node = node->next) {
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST "target") == 0) return node;
        // The child of an entity reference is the entity's declaration in the DTD, not content of
        // this element. Descending would take the search out of the element tree, so this test has
        // to come before the recursion.
        if (node->type == XML_ENTITY_REF_NODE) continue;
        if (xmlNode *found = target(node->children)) return found;
    }
    return nullptr;
}

// Keeps a null result from libxml2 apart from an empty string: both have an empty text, but only
// the second is present.
struct ReferenceValue {
    bool present = false;
    std::string text;
};

// Takes over a string that libxml2 allocated. The text is copied into the result before owner goes
// out of scope, so callers pass the call's result straight in and release nothing.
ReferenceValue reference(xmlChar *value)
{
    const owned::XmlString owner(value);
    if (!owner) return {};
    return {true, reinterpret_cast<const char *>(owner.get())};
}

struct SameTextCase {
    const char *name;
    std::string subset; // internal subset, none when empty
    std::string body;   // inside <root>
};

// The expected texts are not written here, since libxml2 supplies them at run time. For the nested
// entities, o expands to (inin), so the attribute reads (inin)(inin) and the text (inin)-(inin).
const SameTextCase same_text_cases[] = {
    {"plain text", "", "<target a=\"value\">text</target>"},
    {"mixed content takes the element's own texts", "", "<target>one <b>bold</b> two<!-- c --> three<?pi x?></target>"},
    {"CDATA", "", "<target>a<![CDATA[<b>&amp;]]>z</target>"},
    {"character and predefined references", "", "<target a=\"&lt;&#233;&amp;\">&lt;&#233;&amp;&gt;</target>"},
    {"an entity", "<!ENTITY e \"expanded\">", "<target a=\"x&e;y\">x&e;y</target>"},
    {"nested entities", "<!ENTITY i \"in\"><!ENTITY o \"(&i;&i;)\">", "<target a=\"&o;&o;\">&o;-&o;</target>"},
    {"an entity of markup", "<!ENTITY m \"<b>bold</b> tail\">", "<target>head &m;</target>"},
    {"an empty entity", "<!ENTITY z \"\">", "<target a=\"&z;\">&z;</target>"},
    {"only elements: no text at all", "", "<target a=\"\"><b>x</b><c/></target>"},
    {"only an empty entity: no text at all", "<!ENTITY z \"\">", "<target>&z;</target>"},
    {"a default from the internal subset", "<!ATTLIST target a CDATA \"fallback\">", "<target>t</target>"},
    {"an attribute in a namespace", "", "<target xmlns:p=\"urn:p\" p:a=\"namespaced\">t</target>"},
    {"no such attribute", "", "<target b=\"other\">t</target>"},
    {"multi-byte characters", "<!ENTITY e \"\xe2\x82\xac\">", "<target a=\"&e;\xc3\xa9\">&e;\xc3\xa9&e;</target>"},
};

std::string document_of(const SameTextCase &row)
{
    std::string document = "<?xml version=\"1.0\"?>\n";
    // The DOCTYPE names root, the element that wraps every body. A row without a subset gets no
    // DOCTYPE at all, so those documents are read with no DTD present.
    if (!row.subset.empty()) document += "<!DOCTYPE root [" + row.subset + "]>\n";
    return document + "<root>" + row.body + "</root>";
}

TEST(BoundedText, SameTextsAsLibxml2AtEveryCapacity)
{
    for (const SameTextCase &row : same_text_cases) {
        SCOPED_TRACE(row.name);
        const owned::XmlDocument document = parse(document_of(row));
        ASSERT_TRUE(document);
        xmlNode *element = target(xmlDocGetRootElement(document.get()));
        ASSERT_NE(element, nullptr);
        // The last argument, 1, makes libxml2 replace entity references by their contents; with 0
        // it would write them back as references.
        const ReferenceValue text = reference(xmlNodeListGetString(document.get(), element->children, 1));
        // xmlGetProp ignores namespaces, so p:a is found under the name a, and it also takes
        // defaults declared in the DTD. The bounded reader has to agree on both.
        const ReferenceValue value = reference(xmlGetProp(element, BAD_CAST "a"));
        // Runs from no room at all to one byte more than the text. For "text" the results are "",
        // "t", "te", "tex", "text" and "text" again, the last showing that spare room adds
        // nothing.
        for (std::size_t capacity = 0; capacity <= text.text.size() + 1; ++capacity) {
            const bounded::Value got = bounded::list_text(document.get(), element->children, capacity);
            // Presence must not depend on the capacity: with capacity 0 an existing text is still
            // present, only empty.
            EXPECT_EQ(got.present, text.present) << "capacity " << capacity;
            // Capacity counts bytes, not characters, so in the multi-byte row a prefix may end
            // inside a character.
            EXPECT_EQ(got.text, text.text.substr(0, capacity)) << "capacity " << capacity;
        }
        for (std::size_t capacity = 0; capacity <= value.text.size() + 1; ++capacity) {
            const bounded::Value got = bounded::attribute(element, "a", capacity);
            EXPECT_EQ(got.present, value.present) << "capacity " << capacity;
            EXPECT_EQ(got.text, value.text.substr(0, capacity)) << "capacity " << capacity;
        }
    }
}

// Leading white space skipped: the text libxml2 gives without it, however
// it is split among nodes and entities.
TEST(BoundedText, LeadingSpaceSkipped)
{
    const SameTextCase rows[] = {
        {"spaces in one text", "", "<target> \t\n value </target>"},
        {"spaces across nodes and an entity", "<!ENTITY s \"  \">", "<target>  &s;<![CDATA[ ]]>\r value</target>"},
        {"only spaces", "", "<target>   </target>"},
        {"nothing to skip", "", "<target>value </target>"},
    };
    for (const SameTextCase &row : rows) {
        SCOPED_TRACE(row.name);
        const owned::XmlDocument document = parse(document_of(row));
        ASSERT_TRUE(document);
        xmlNode *element = target(xmlDocGetRootElement(document.get()));
        ASSERT_NE(element, nullptr);
        const ReferenceValue text = reference(xmlNodeListGetString(document.get(), element->children, 1));
        // find_first_not_of gives npos when the text is empty or all spaces, and substr throws for
        // a start past the end. Taking the smaller of npos and the size turns three spaces into
        // substr(3), an empty string.
        const std::string unspaced =
            text.text.substr(std::min(text.text.find_first_not_of(" \t\n\v\f\r"), text.text.size()));
        for (std::size_t capacity = 0; capacity <= unspaced.size() + 1; ++capacity) {
            const bounded::Value got =
                bounded::list_text(document.get(), element->children, capacity, bounded::Leading::space_skipped);
            // Compared with the unskipped text: an element holding only spaces is still present,
            // with an empty value.
            EXPECT_EQ(got.present, text.present) << "capacity " << capacity;
            // Skipped bytes do not use up capacity: for " \t\n value " a capacity of 3 gives
            // "val", and the trailing space is kept.
            EXPECT_EQ(got.text, unspaced.substr(0, capacity)) << "capacity " << capacity;
        }
    }
}

struct WorkCase {
    const char *name;
    std::string (*document)();
    const char *element;    // whose text is read
    const char *attribute;  // null: the element's text
    std::size_t most_nodes; // visits allowed
    bool present;           // with a text of the whole capacity; else no text at all
};

constexpr std::size_t capacity = 20480;

// Visits inside entity expansions stop at about a million (see the reader).
constexpr std::size_t expansion_budget = std::size_t{1} << 20;

// The limits lie far below what a full walk would take. The sibling row allows 2 * 20480 + 2 =
// 40962 visits for 200,000 texts, and in the entity rows the first 100,000-byte expansion alone
// fills the capacity.
const WorkCase work_cases[] = {
    // 15 GB of text once expanded.
    {"a 100 KB entity referenced 150,000 times", [] { return hostile::entity_description(100'000, 150'000); },
     "description", nullptr, 16, true},
    {"the same in an attribute", [] { return hostile::entity_content_attribute(100'000, 150'000); }, "meta", "content",
     16, true},
    // One byte a text node: the capacity in nodes, twice over for the elements between.
    {"200,000 sibling texts", [] { return hostile::sibling_texts(200'000); }, "description", nullptr, 2 * capacity + 2,
     true},
    {"an entity of elements only, referenced 200,000 times",
     [] {
         // These expansions hold no text, so the capacity never fills and cannot end the walk.
         // Expanding each reference in full would visit 200,000 * 64 = 12,800,000 elements,
         // against a limit of 1,248,640.
         return hostile::package("<dc:description>" + hostile::repeated("&e;", 200'000) + "</dc:description>",
                                 "<!ENTITY e \"" + hostile::repeated("<b/>", 64) + "\">");
     },
     "description", nullptr, 200'000 + expansion_budget + 64, false},
};

xmlNode *element_named(xmlNode *node, const char *name)
{
    for (; node; node = node->next) {
        // For a declared prefix libxml2 keeps only the local part in name, so "description"
        // matches dc:description.
        if (node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST name) == 0) return node;
        if (node->type == XML_ENTITY_REF_NODE) continue;
        if (xmlNode *found = element_named(node->children, name)) return found;
    }
    return nullptr;
}

TEST(BoundedText, WorkFollowsTheCapacityNotTheDocument)
{
    for (const WorkCase &row : work_cases) {
        SCOPED_TRACE(row.name);
        const owned::XmlDocument document = parse(row.document());
        ASSERT_TRUE(document);
        xmlNode *element = element_named(xmlDocGetRootElement(document.get()), row.element);
        ASSERT_NE(element, nullptr);
        // The counters run on from earlier reads, so only the difference counts. Taking this
        // reading after the parse and the search leaves just the one bounded call between the two.
        const bounded::Work before = bounded::work_done();
        const bounded::Value value = row.attribute ? bounded::attribute(element, row.attribute, capacity)
                                                   : bounded::list_text(document.get(), element->children, capacity);
        const bounded::Work after = bounded::work_done();
        EXPECT_EQ(value.present, row.present);
        EXPECT_EQ(value.text.size(), row.present ? capacity : 0);
        // Bounds all copying, not just the result's size: a reader that built the whole expansion
        // and then cut it would return the right length but fail here.
        EXPECT_LE(after.bytes_copied - before.bytes_copied, capacity);
        EXPECT_LE(after.nodes_visited - before.nodes_visited, row.most_nodes);
    }
}

} // namespace
