// Package documents built to make a careless reader work for minutes or
// take gigabytes while staying small: entity references multiplying one
// large entity, millions of sibling texts, one start tag with tens of
// thousands of attributes; and archive names that share one hash value.
// Shared by the loading tests and the benchmark of
// hostile loads, so both measure the same documents. Header only, no test
// framework: the benchmark builds without the tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostile {

inline std::string repeated(const std::string &piece, std::size_t count)
{
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// A package document around the metadata, with an internal subset ahead of
// the root when one is given.
inline std::string package(const std::string &metadata, const std::string &internal_subset = "")
{
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (!internal_subset.empty()) document += "<!DOCTYPE package [" + internal_subset + "]>\n";
    document +=
        "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"2.0\" unique-identifier=\"id\">\n"
        "  <metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
        "    <dc:title>Hostile</dc:title>\n" +
        metadata +
        "\n  </metadata>\n"
        "  <manifest><item id=\"c\" href=\"c.xhtml\" media-type=\"application/xhtml+xml\"/></manifest>\n"
        "  <spine/>\n"
        "</package>\n";
    return document;
}

// One internal entity "e" of entity_size bytes ("x" repeated).
inline std::string large_entity(std::size_t entity_size)
{
    return "<!ENTITY e \"" + std::string(entity_size, 'x') + "\">";
}

// dc:description made of references to one large entity.
inline std::string entity_description(std::size_t entity_size, std::size_t references)
{
    return package("<dc:description>" + repeated("&e;", references) + "</dc:description>", large_entity(entity_size));
}

// A calibre:series content attribute made of references to one large entity.
inline std::string entity_content_attribute(std::size_t entity_size, std::size_t references)
{
    return package("<meta name=\"calibre:series\" content=\"" + repeated("&e;", references) + "\"/>",
                   large_entity(entity_size));
}

// dc:description of "a<b/>" repeated: one text node and one element each.
inline std::string sibling_texts(std::size_t repeats)
{
    return package("<dc:description>" + repeated("a<b/>", repeats) + "</dc:description>");
}

// count EPUB 3 refinements of one creator, each a reference to a 1 KB
// entity.
inline std::string entity_refinements(std::size_t count)
{
    return package("<dc:creator id=\"c\">Someone</dc:creator>" +
                       repeated("<meta refines=\"#c\" property=\"role\">&e;</meta>", count),
                   large_entity(1000));
}

// count accessibility declarations in turn of each property the reader
// takes, in both forms and as refinements: vocabulary words, certifiers
// each of another name, and values that reference a 1 KB entity.
inline std::string accessibility_metas(std::size_t count)
{
    const std::string pieces[] = {
        "<meta property=\"schema:accessibilityFeature\">tableOfContents</meta>",
        "<meta name=\"schema:accessMode\" content=\"textual\"/>",
        "<meta property=\"schema:accessModeSufficient\">textual, visual, &e;</meta>",
        "<meta property=\"schema:accessibilitySummary\">&e; &e;</meta>",
        "<meta name=\"dcterms:conformsTo\" content=\"&e;\"/>",
        "<meta property=\"schema:accessibilityHazard\">&e;</meta>",
        "<meta refines=\"#c\" property=\"schema:accessibilityFeature\">&e;</meta>",
        "<link rel=\"dcterms:conformsTo\" href=\"&e;\"/>",
    };
    std::string metas = "<dc:creator id=\"c\">Someone</dc:creator>";
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 9 == 8)
            metas += "<meta property=\"a11y:certifiedBy\">Certifier " + std::to_string(i) + "</meta>";
        else
            metas += pieces[i % 9];
    }
    return package(metas, large_entity(1000));
}

// One meta element with count distinct attributes.
inline std::string many_attributes(std::size_t count)
{
    std::string attributes;
    for (std::size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=\"\"";
    return package("<meta" + attributes + "/>");
}

// The same start tag spelt with character references inside an entity's
// literal, "&#60;meta a0='' ...&#62;", which the parser turns into markup
// when it reads the declaration.
inline std::string attributes_by_character_references(std::size_t count)
{
    std::string attributes;
    for (std::size_t i = 0; i < count; ++i) attributes += " a" + std::to_string(i) + "=''";
    return package("&e;", "<!ENTITY e \"&#60;meta" + attributes + "/&#62;\">");
}

// One entity of `size` bytes of "a", never used and holding no ";": a scan
// that looks for the end of a reference from each of its bytes is
// quadratic in it.
inline std::string unused_entity(std::size_t size)
{
    return package("", "<!ENTITY e \"" + std::string(size, 'a') + "\">");
}

// Entities declared inside a parameter entity, which a scan of the
// internal subset's own declarations never meets: "x" holds `elements`
// empty elements, written out twice.
inline std::string parameter_entity_declarations(std::size_t elements)
{
    return package("<dc:description>&x;&x;</dc:description>",
                   "<!ENTITY % d \"<!ENTITY x '" + repeated("&#60;b/>", elements) + "'>\"> %d;");
}

// Attribute list declarations: a namespace attribute that libxml2 adds to
// each of `elements` elements, and `repeats` declarations of one ID
// attribute, each reported.
inline std::string attribute_list_declarations(std::size_t elements, std::size_t repeats)
{
    return package("<dc:description>" + repeated("<b/>", elements) + "</dc:description>",
                   "<!ATTLIST b xmlns:x CDATA \"urn:x\">" + repeated("<!ATTLIST b i ID #IMPLIED>", repeats));
}

// Internal-subset declarations whose literals are full of ">" and of the
// other quote, what a reader that looks ahead for the end of the subset
// or of a tag scans again and again: `entities` entities of `size` bytes,
// each "'>" repeated, and as many comments of ">" between them.
inline std::string brackets_in_literals(std::size_t entities, std::size_t size)
{
    std::string declarations;
    for (std::size_t i = 0; i < entities; ++i)
        declarations += "<!ENTITY b" + std::to_string(i) + " \"" + repeated("'>", size / 2) + "\"><!-- " +
                        std::string(size / 4, '>') + " -->";
    return declarations;
}

inline std::string brackets_in_subset_literals(std::size_t entities, std::size_t size)
{
    return package("<dc:description>&b0;</dc:description>", brackets_in_literals(entities, size));
}

// `nested` elements inside each other, each declaring `prefixes`
// namespace prefixes, around `prefixed` empty elements of the outermost
// prefix: libxml2 looks each name up through every declaration in scope.
inline std::string namespace_markup(std::size_t nested, std::size_t prefixes, std::size_t prefixed)
{
    std::string open, close;
    for (std::size_t level = 0; level < nested; ++level) {
        open += "<x" + std::to_string(level);
        for (std::size_t i = 0; i < prefixes; ++i)
            open += " xmlns:p" + std::to_string(level) + "_" + std::to_string(i) + "=\"urn:p\"";
        open += ">";
        close = "</x" + std::to_string(level) + ">" + close;
    }
    return open + repeated("<p0_0:e/>", prefixed) + close;
}

// The same in a package document's metadata.
inline std::string namespace_declarations(std::size_t nested, std::size_t prefixes, std::size_t prefixed)
{
    return package(namespace_markup(nested, prefixes, prefixed));
}

// `count` start tags of `attributes` distinct attributes each.
inline std::string attribute_tags_markup(std::size_t count, std::size_t attributes)
{
    std::string tag = "<b";
    for (std::size_t i = 0; i < attributes; ++i) tag += " a" + std::to_string(i) + "=\"v\"";
    return repeated(tag + "/>", count);
}

inline std::string attribute_tags(std::size_t count, std::size_t attributes)
{
    return package(attribute_tags_markup(count, attributes));
}

// A container file with `inside` ahead of its one rootfile,
// OEBPS/content.opf.
inline std::string container_around(const std::string &inside)
{
    return "<?xml version=\"1.0\"?>\n<container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>" +
           inside +
           "<rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
           "</rootfiles></container>\n";
}

// A container file naming `count` package documents that no entry has
// before its one real rootfile.
inline std::string missing_rootfiles(std::size_t count)
{
    std::string rootfiles;
    for (std::size_t i = 0; i < count; ++i)
        rootfiles += "<rootfile full-path=\"missing/" + std::to_string(i) +
                     ".opf\" media-type=\"application/oebps-package+xml\"/>";
    return container_around(rootfiles);
}

// `count` dc:creator elements, each one reference to an entity of
// entity_size bytes: each value is cut to its field, their sum is not.
inline std::string entity_creators(std::size_t entity_size, std::size_t count)
{
    return package(repeated("<dc:creator>&e;</dc:creator>", count), large_entity(entity_size));
}

// Archive entry names that share one value of libzip's name hash ("ab"
// and "bA" have one value, and so does every string of sixteen of them
// after one prefix): the first `count`, up to 65,536.
inline std::vector<std::string> names_of_one_hash(std::size_t count, const std::string &prefix = "")
{
    std::vector<std::string> names;
    for (std::size_t bits = 0; names.size() < count && bits < (std::size_t{1} << 16); ++bits) {
        std::string name = prefix;
        for (int block = 0; block < 16; ++block) name += (bits >> block & 1) ? "bA" : "ab";
        names.push_back(name);
    }
    return names;
}

} // namespace hostile
