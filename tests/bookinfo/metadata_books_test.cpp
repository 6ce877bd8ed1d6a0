// Books as the common generators write them, loaded whole: each package
// document below is the one the tool wrote, its metadata element byte for
// byte (the UUIDs and time stamps are those of one run; pandoc's manifests
// keep one chapter), in an EPUB built here with the package where the tool
// puts it. These are the forms the metadata reader's rules are made for. The tools and versions:
// calibre 6.13 ebook-convert --epub-version 2 and 3 (--authors "A & B",
// --isbn, --pubdate, --series, --comments in HTML); pandoc 2.17 --to epub2
// and epub3 from a YAML block (a title list of main and subtitle, creator
// roles, ISBN identifiers); EbookLib 0.18 (always an EPUB 3 package); and
// nodepub 5.1.1, EPUB 2 and 3.
#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "bookinfo.h"
#include "description.h"
#include "epub_builder.h"
#include "loading.h"

namespace {

// One row of the table further down: the package to wrap in an EPUB, and what the loader has to
// make of it. It holds its own copies of the package text and the field map, so rows built from
// the same map don't affect one another.
struct Book {
    // Goes into the trace of a failed check, so it states the tool and EPUB version, and the
    // identifier variant where one tool has several books.
    const char *name;
    // The package's path inside the archive. It differs between the tools: content.opf at the root
    // for calibre, a directory EPUB or OEBPF for the others.
    const char *opf_path;
    // The complete package document, handed to the EPUB builder as it stands.
    std::string opf;
    // Keyed by the names that fields() gives. An absent key is a check in its own right: the
    // subtitle or the DOI of a book must not turn up in a field left out here.
    std::map<std::string, std::string> expected; // fields not named stay empty
    // The description as plain text, compared exactly. Text that isn't empty ends in a newline,
    // even for a description of one line; a book without a description has "" here, not a null
    // pointer, since the value is compared as a string.
    const char *description_text;
};

// calibre: the ISBN as opf:scheme="ISBN" in EPUB 2 and as "ISBN:..."
// without a scheme in EPUB 3; --authors "A & B" gives two creators; the
// publication date without an event; the series as calibre's meta
// elements (EPUB 2) or a collection (EPUB 3); --comments kept as markup.
const std::string calibre_epub2 = R"(<?xml version='1.0' encoding='utf-8'?>
<package xmlns="http://www.idpf.org/2007/opf" version="2.0" unique-identifier="uuid_id">
  <metadata xmlns:opf="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:calibre="http://calibre.kovidgoyal.net/2009/metadata">
    <dc:title>The Quiet Shore</dc:title>
    <meta name="calibre:timestamp" content="2027-01-03T06:58:02.398750+00:00"/>
    <dc:language>en</dc:language>
    <dc:creator opf:file-as="Unknown" opf:role="aut">Ann Smith</dc:creator>
    <dc:creator opf:file-as="Unknown" opf:role="aut">Bob Jones</dc:creator>
    <dc:identifier id="uuid_id" opf:scheme="uuid">1af50970-7cb5-4601-b742-fc46ae437d35</dc:identifier>
    <dc:identifier opf:scheme="ISBN">9785389074354</dc:identifier>
    <dc:description>&lt;p&gt;First paragraph.&lt;/p&gt;&lt;ul&gt;&lt;li&gt;restored;&lt;/li&gt;&lt;li&gt;forty engravings&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;i&gt;x&lt;/i&gt; &lt;b&gt;y&lt;/b&gt;&lt;/p&gt;</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
    <meta name="calibre:series" content="Road Saga"/>
    <meta name="calibre:series_index" content="3"/>
    <dc:subject>Sea stories</dc:subject>
    <dc:subject>Fiction</dc:subject>
    <dc:date>1898-05-01T00:00:00+00:00</dc:date>
    <meta name="cover" content="cover"/>
  </metadata>
  <manifest>
    <item id="cover" href="cover_image.jpg" media-type="image/jpeg"/>
    <item id="titlepage" href="titlepage.xhtml" media-type="application/xhtml+xml"/>
    <item id="html" href="body.html" media-type="application/xhtml+xml"/>
    <item id="page_css" href="page_styles.css" media-type="text/css"/>
    <item id="css" href="stylesheet.css" media-type="text/css"/>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="titlepage"/>
    <itemref idref="html"/>
  </spine>
  <guide>
    <reference type="cover" href="titlepage.xhtml" title="Title page"/>
  </guide>
</package>
)";

// The same book as the EPUB 2 one, so both are held to the same fields. Here the identifier's kind
// stands in its own text: "uuid:84d3..." comes first and has to be passed over, and
// "ISBN:9785389074354" has to lose its prefix. The series name is the text of the meta with id
// "id-3", and its number 3 comes from a later meta that refines "#id-3". The roles too follow some
// elements after the creators they refine.
const std::string calibre_epub3 = R"(<?xml version='1.0' encoding='utf-8'?>
<package xmlns="http://www.idpf.org/2007/opf" version="3.0" unique-identifier="uuid_id" prefix="calibre: https://calibre-ebook.com">
  <metadata xmlns:opf="http://www.idpf.org/2007/opf" xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:dcterms="http://purl.org/dc/terms/" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:calibre="http://calibre.kovidgoyal.net/2009/metadata">
    <dc:title id="id">The Quiet Shore</dc:title>
    <dc:creator id="id-1">Ann Smith</dc:creator>
    <dc:creator id="id-2">Bob Jones</dc:creator>
    <dc:language>en</dc:language>
    <dc:identifier id="uuid_id">uuid:84d392c9-35e7-4566-9609-c65340fda417</dc:identifier>
    <dc:identifier>ISBN:9785389074354</dc:identifier>
    <dc:description>&lt;p&gt;First paragraph.&lt;/p&gt;&lt;ul&gt;&lt;li&gt;restored;&lt;/li&gt;&lt;li&gt;forty engravings&lt;/li&gt;&lt;/ul&gt;&lt;p&gt;&lt;i&gt;x&lt;/i&gt; &lt;b&gt;y&lt;/b&gt;&lt;/p&gt;</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
    <dc:subject>Sea stories</dc:subject>
    <dc:subject>Fiction</dc:subject>
    <dc:date>1898-05-01T00:00:00+00:00</dc:date>
    <meta refines="#id" property="title-type">main</meta>
    <meta name="cover" content="cover"/>
    <meta refines="#id-1" property="role" scheme="marc:relators">aut</meta>
    <meta refines="#id-1" property="file-as">Unknown</meta>
    <meta refines="#id-2" property="role" scheme="marc:relators">aut</meta>
    <meta refines="#id-2" property="file-as">Unknown</meta>
    <meta property="calibre:timestamp" scheme="dcterms:W3CDTF">2027-01-03T06:58:03Z</meta>
    <meta property="belongs-to-collection" id="id-3">Road Saga</meta>
    <meta refines="#id-3" property="collection-type">series</meta>
    <meta refines="#id-3" property="group-position">3</meta>
    <meta property="dcterms:modified" scheme="dcterms:W3CDTF">2027-01-03T06:58:03Z</meta>
  </metadata>
  <manifest>
    <item id="titlepage" href="titlepage.xhtml" media-type="application/xhtml+xml" properties="svg calibre:title-page"/>
    <item id="html" href="body.html" media-type="application/xhtml+xml"/>
    <item id="page_css" href="page_styles.css" media-type="text/css"/>
    <item id="css" href="stylesheet.css" media-type="text/css"/>
    <item id="cover" href="cover_image.jpg" media-type="image/jpeg" properties="cover-image"/>
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>
  </manifest>
  <spine>
    <itemref idref="titlepage"/>
    <itemref idref="html"/>
  </spine>
  </package>
)";

// What both calibre versions must give, apart from the description, which the table rows add.
// Repeated elements are joined with ", " in document order: two creators become "Ann Smith, Bob
// Jones", two subjects "Sea stories, Fiction". The date is cut to its year, so
// 1898-05-01T00:00:00+00:00 gives "1898", and the 2027 time stamps in calibre:timestamp and
// dcterms:modified must not take its place.
const std::map<std::string, std::string> calibre_fields = {
    {"title", "The Quiet Shore"},
    {"authors", "Ann Smith, Bob Jones"},
    {"language", "en"},
    {"publisher", "Fold Press"},
    {"subjects", "Sea stories, Fiction"},
    {"series", "Road Saga"},
    {"series_index", "3"},
    {"date", "1898"},
    {"isbn", "9785389074354"},
};

// The plain text of the calibre description: the end of a paragraph or of a list item ends a line,
// and a list item gets no bullet. Inline markup leaves no trace, so <i>x</i> <b>y</b> stays on one
// line as "x y", with the space between the two elements kept.
const char *const calibre_text = "First paragraph.\nrestored;\nforty engravings\nx y\n";

// pandoc, from a YAML block: title [{type: main}, {type: subtitle}],
// creator roles author, translator, illustrator, identifier scheme ISBN.
// EPUB 2 writes the subtitle as a second, unmarked title and the scheme as
// opf:scheme; EPUB 3 marks the titles by refinement and the ISBN only as
// ONIX type 01, "proprietary".
const std::string pandoc_epub2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="2.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1" opf:scheme="ISBN">978-3-16-148410-0</dc:identifier>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <dc:title id="epub-title-2">A Novel of the Coast</dc:title>
    <dc:date id="epub-date-1">1898-05-01</dc:date>
    <dc:language>en-GB</dc:language>
    <dc:creator id="epub-creator-1" opf:role="aut">Ann Smith</dc:creator>
    <dc:creator id="epub-creator-2" opf:role="trl">Tom Turner</dc:creator>
    <dc:creator id="epub-creator-3" opf:role="ill">Ida Ink</dc:creator>
    <dc:subject id="subject-1">Sea stories</dc:subject>
    <dc:description>A short tale of a quiet shore.</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
    <dc:rights>Copyright (C) 2006-2015 Live Systems Project License: free to share</dc:rights>
  </metadata>
  <manifest>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml" />
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" />
    <item id="stylesheet1" href="styles/stylesheet1.css" media-type="text/css" />
    <item id="title_page_xhtml" href="text/title_page.xhtml" media-type="application/xhtml+xml" />
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="title_page_xhtml" linear="yes" />
    <itemref idref="ch001_xhtml" />
  </spine>
  <guide>
    <reference type="toc" title="The Quiet Shore" href="nav.xhtml" />
  </guide>
</package>
)";

// The three people are all dc:creator elements and only the refining role metas tell them apart; a
// reader that overlooked these would list Tom Turner and Ida Ink among the authors. Likewise the
// second title is known as a subtitle only by its refinement. Type 01 doesn't say that the
// identifier is an ISBN, so that has to be seen from the value 978-3-16-148410-0 itself.
const std::string pandoc_epub3 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="3.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1" prefix="ibooks: http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1">978-3-16-148410-0</dc:identifier>
    <meta refines="#epub-id-1" property="identifier-type" scheme="onix:codelist5">01</meta>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <meta refines="#epub-title-1" property="title-type">main</meta>
    <dc:title id="epub-title-2">A Novel of the Coast</dc:title>
    <meta refines="#epub-title-2" property="title-type">subtitle</meta>
    <dc:date id="epub-date">1898-05-01</dc:date>
    <dc:language>en-GB</dc:language>
    <dc:creator id="epub-creator-1">Ann Smith</dc:creator>
    <meta refines="#epub-creator-1" property="role" scheme="marc:relators">aut</meta>
    <dc:creator id="epub-creator-2">Tom Turner</dc:creator>
    <meta refines="#epub-creator-2" property="role" scheme="marc:relators">trl</meta>
    <dc:creator id="epub-creator-3">Ida Ink</dc:creator>
    <meta refines="#epub-creator-3" property="role" scheme="marc:relators">ill</meta>
    <dc:subject id="subject-1">Sea stories</dc:subject>
    <dc:description>A short tale of a quiet shore.</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
    <dc:rights>Copyright (C) 2006-2015 Live Systems Project License: free to share</dc:rights>
    <meta property="dcterms:modified">2027-01-03T06:57:45Z</meta>
  </metadata>
  <manifest>
    <item id="ncx" href="toc.ncx" media-type="application/x-dtbncx+xml" />
    <item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav" />
    <item id="stylesheet1" href="styles/stylesheet1.css" media-type="text/css" />
    <item id="title_page_xhtml" href="text/title_page.xhtml" media-type="application/xhtml+xml" />
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="title_page_xhtml" linear="yes" />
    <itemref idref="ch001_xhtml" />
  </spine>
  <guide>
    <reference type="toc" title="The Quiet Shore" href="nav.xhtml" />
  </guide>
</package>
)";

// Shared by both pandoc versions, so the role attributes of EPUB 2 and the refinements of EPUB 3
// must lead to the same split: aut to authors, trl to translators, ill to illustrators. The title
// is the first one alone, without "A Novel of the Coast". The ISBN keeps the hyphens it was
// written with, and 1898-05-01 is cut to "1898".
const std::map<std::string, std::string> pandoc_fields = {
    {"title", "The Quiet Shore"},
    {"authors", "Ann Smith"},
    {"translators", "Tom Turner"},
    {"illustrators", "Ida Ink"},
    {"language", "en-GB"},
    {"publisher", "Fold Press"},
    {"rights", "Copyright (C) 2006-2015 Live Systems Project License: free to share"},
    {"description", "A short tale of a quiet shore."},
    {"subjects", "Sea stories"},
    {"date", "1898"},
    {"isbn", "978-3-16-148410-0"},
};

// pandoc, YAML identifiers scheme ISBN-13 and DOI, or a bare one, and no
// date it can read: EPUB 2 writes the scheme as given (ISBN-13), EPUB 3
// as ONIX types 15 and 06; an unread date is an empty element, a missing
// one the time of conversion.
const std::string pandoc_isbn13_epub2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="2.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1" opf:scheme="ISBN-13">978-0-306-40615-7</dc:identifier>
    <dc:identifier id="epub-id-2" opf:scheme="DOI">doi:10.1000/182</dc:identifier>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <dc:date id="epub-date-1"></dc:date>
    <dc:language>C</dc:language>
    <dc:creator id="epub-creator-1" opf:role="aut">Ann Smith</dc:creator>
    <dc:creator id="epub-creator-2" opf:role="aut">Bob Jones</dc:creator>
  </metadata>
  <manifest>
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch001_xhtml" />
  </spine>
</package>
)";

// Two identifiers, each followed by its own type: 15 belongs to the ISBN and 06 to the DOI,
// matched through the id that refines names. The empty dc:date stands beside a dcterms:modified of
// 2027, which tests that the time of modification isn't shown as the date of the book.
const std::string pandoc_isbn13_epub3 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="3.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1" prefix="ibooks: http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1">978-0-306-40615-7</dc:identifier>
    <meta refines="#epub-id-1" property="identifier-type" scheme="onix:codelist5">15</meta>
    <dc:identifier id="epub-id-2">doi:10.1000/182</dc:identifier>
    <meta refines="#epub-id-2" property="identifier-type" scheme="onix:codelist5">06</meta>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <dc:date id="epub-date"></dc:date>
    <dc:language>C</dc:language>
    <dc:creator id="epub-creator-1">Ann Smith</dc:creator>
    <meta refines="#epub-creator-1" property="role" scheme="marc:relators">aut</meta>
    <dc:creator id="epub-creator-2">Bob Jones</dc:creator>
    <meta refines="#epub-creator-2" property="role" scheme="marc:relators">aut</meta>
    <meta property="dcterms:modified">2027-01-03T06:57:54Z</meta>
  </metadata>
  <manifest>
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch001_xhtml" />
  </spine>
</package>
)";

// There is no date entry, so the empty dc:date must leave that field empty in both versions. The
// DOI has no entry either: it would show as a failure if it replaced the ISBN or were joined to
// it. Description and publisher are missing from the packages and are expected to stay empty as
// well.
const std::map<std::string, std::string> pandoc_isbn13_fields = {{"title", "The Quiet Shore"},
                                                                 {"authors", "Ann Smith, Bob Jones"},
                                                                 {"language", "C"},
                                                                 {"isbn", "978-0-306-40615-7"}};

// pandoc, YAML identifiers scheme isbn (lower case), scheme ISBN-10 and a
// UUID, a title of type edition, contributors: EPUB 2 keeps the scheme's
// letter case; EPUB 3 writes ONIX 01 for "isbn" and 02 for "ISBN-10", so
// the two versions of one book name different identifiers.
const std::string pandoc_schemes_epub2 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="2.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1" opf:scheme="isbn">0-306-40615-2</dc:identifier>
    <dc:identifier id="epub-id-2" opf:scheme="ISBN-10">0-8044-2957-X</dc:identifier>
    <dc:identifier id="epub-id-3">urn:uuid:80a70ffa-8be2-4b50-98a7-9b4ae377f6d2</dc:identifier>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <dc:title id="epub-title-2">Second Edition</dc:title>
    <dc:date id="epub-date-1">2027-01-03T06:58:58Z</dc:date>
    <dc:language>C</dc:language>
    <dc:creator id="epub-creator-1" opf:role="aut">Ann Smith</dc:creator>
    <dc:contributor id="epub-contributor-1" opf:role="trl">Tom Turner</dc:contributor>
    <dc:contributor id="epub-contributor-2" opf:role="edt">Ed Ward</dc:contributor>
    <dc:description>restored;forty engravingsx y</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
  </metadata>
  <manifest>
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch001_xhtml" />
  </spine>
</package>
)";

// The typed identifier wins over the earlier one: 0-306-40615-2 comes first but carries only type
// 01, while 0-8044-2957-X carries 02 and is the one expected. In the EPUB 2 form both have an ISBN
// scheme, and there the first is expected. The X is the check digit of a ten-digit ISBN and
// belongs to the value. The translator is a dc:contributor here, not a dc:creator, and must still
// reach the translators.
const std::string pandoc_schemes_epub3 = R"(<?xml version="1.0" encoding="UTF-8"?>
<package version="3.0" xmlns="http://www.idpf.org/2007/opf" unique-identifier="epub-id-1" prefix="ibooks: http://vocabulary.itunes.apple.com/rdf/ibooks/vocabulary-extensions-1.0/">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <dc:identifier id="epub-id-1">0-306-40615-2</dc:identifier>
    <meta refines="#epub-id-1" property="identifier-type" scheme="onix:codelist5">01</meta>
    <dc:identifier id="epub-id-2">0-8044-2957-X</dc:identifier>
    <meta refines="#epub-id-2" property="identifier-type" scheme="onix:codelist5">02</meta>
    <dc:identifier id="epub-id-3">urn:uuid:80a70ffa-8be2-4b50-98a7-9b4ae377f6d2</dc:identifier>
    <dc:title id="epub-title-1">The Quiet Shore</dc:title>
    <meta refines="#epub-title-1" property="title-type">main</meta>
    <dc:title id="epub-title-2">Second Edition</dc:title>
    <meta refines="#epub-title-2" property="title-type">edition</meta>
    <dc:date id="epub-date">2027-01-03T06:58:58Z</dc:date>
    <dc:language>C</dc:language>
    <dc:creator id="epub-creator-1">Ann Smith</dc:creator>
    <meta refines="#epub-creator-1" property="role" scheme="marc:relators">aut</meta>
    <dc:contributor id="epub-contributor-1">Tom Turner</dc:contributor>
    <meta refines="#epub-contributor-1" property="role" scheme="marc:relators">trl</meta>
    <dc:contributor id="epub-contributor-2">Ed Ward</dc:contributor>
    <meta refines="#epub-contributor-2" property="role" scheme="marc:relators">edt</meta>
    <dc:description>restored;forty engravingsx y</dc:description>
    <dc:publisher>Fold Press</dc:publisher>
    <meta property="dcterms:modified">2027-01-03T06:58:58Z</meta>
  </metadata>
  <manifest>
    <item id="ch001_xhtml" href="text/ch001.xhtml" media-type="application/xhtml+xml" />
  </manifest>
  <spine toc="ncx">
    <itemref idref="ch001_xhtml" />
  </spine>
</package>
)";

// pandoc writes the YAML description as plain text, its list items run
// together: what it wrote is what shows.
std::map<std::string, std::string> pandoc_schemes_fields(const char *isbn)
{
    // Only the ISBN differs between the two versions, so it is the parameter; it must not be null,
    // as a std::string is made from it. "Second Edition" is left out of the title and the editor
    // Ed Ward out of the people: were he taken for an author, the authors would no longer equal
    // "Ann Smith". The year 2027 comes from dc:date itself, which this book does have.
    return {{"title", "The Quiet Shore"},
            {"authors", "Ann Smith"},
            {"translators", "Tom Turner"},
            {"language", "C"},
            {"publisher", "Fold Press"},
            {"description", "restored;forty engravingsx y"},
            {"date", "2027"},
            {"isbn", isbn}};
}

// EbookLib: always an EPUB 3 package; a second title and dates given
// with add_metadata (an opf:event among them) are written as given, a
// publisher's line break too; the translator's role refines its creator
// (and so does its file-as, under the relators' scheme).
const std::string ebooklib_epub3 = R"(<?xml version='1.0' encoding='utf-8'?>
<package xmlns="http://www.idpf.org/2007/opf" unique-identifier="id" version="3.0" prefix="rendition: http://www.idpf.org/vocab/rendition/#">
  <metadata xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:opf="http://www.idpf.org/2007/opf">
    <meta property="dcterms:modified">2027-01-03T06:58:13Z</meta>
    <meta name="generator" content="Ebook-lib 0.18.1"/>
    <dc:identifier id="id">978-0-306-40615-7</dc:identifier>
    <dc:title>The Quiet Shore</dc:title>
    <dc:title>A Novel of the Coast</dc:title>
    <dc:language>en</dc:language>
    <dc:creator id="creator">Ann Smith</dc:creator>
    <dc:creator id="translator">Tom Turner</dc:creator>
    <dc:date>1898-05-01</dc:date>
    <dc:date opf:event="modification">2020-01-01</dc:date>
    <dc:publisher>Fold
    Press</dc:publisher>
    <dc:description>&lt;ul&gt;&lt;li&gt;restored;&lt;/li&gt;&lt;li&gt;forty engravings&lt;/li&gt;&lt;/ul&gt;</dc:description>
    <meta refines="#translator" property="file-as" scheme="marc:relators">Turner, Tom</meta>
    <meta refines="#translator" property="role" scheme="marc:relators">trl</meta>
  </metadata>
  <manifest>
    <item href="one.xhtml" id="chapter_0" media-type="application/xhtml+xml"/>
    <item href="toc.ncx" id="ncx" media-type="application/x-dtbncx+xml"/>
    <item href="nav.xhtml" id="nav" media-type="application/xhtml+xml" properties="nav"/>
  </manifest>
  <spine toc="ncx">
    <itemref idref="nav"/>
    <itemref idref="chapter_0"/>
  </spine>
</package>
)";

// nodepub: the book's id (an ISBN here) with opf:scheme='URI' or none; in
// EPUB 2 a publication date and then the day of writing as a modification
// date; the series appended to the title by default, and written both
// ways in EPUB 3.
const std::string nodepub_epub2 = R"(<?xml version='1.0' encoding='utf-8'?>
<package xmlns='http://www.idpf.org/2007/opf' version='2.0' unique-identifier='BookId'>
  <metadata xmlns:dc='http://purl.org/dc/elements/1.1/' xmlns:opf='http://www.idpf.org/2007/opf'>
    <dc:title>The Quiet Shore (Road Saga #3)</dc:title>
    <dc:identifier id='BookId' opf:scheme='URI'>978-0-306-40615-7</dc:identifier>
    <dc:language>en</dc:language>
    <dc:creator opf:role='aut' opf:file-as='Smith, Ann'>Ann Smith</dc:creator>
    <dc:publisher>Fold Press</dc:publisher>
    <dc:description>A short tale.</dc:description>
    <dc:coverage></dc:coverage>
    <dc:source>http://example.com</dc:source>
    <dc:date opf:event='publication'>1898-05-01</dc:date>
    <dc:date opf:event='modification'>2027-01-03</dc:date>
    <dc:rights>Anonymous, 1980</dc:rights>
    <dc:subject>Fiction</dc:subject>
    <dc:subject>Sea</dc:subject>
    <dc:subject>Coast</dc:subject>
    <meta name='calibre:series' content='Road Saga'/>
    <meta name='calibre:series_index' content='3'/>
    <meta name='cover' content='cover-image'/>
  </metadata>
  <manifest>
    <item id='cover-image' media-type='image/png' href='images/cover.png'/>
    <item id='cover' media-type='application/xhtml+xml' href='cover.xhtml'/>
    <item id='navigation' media-type='application/x-dtbncx+xml' href='navigation.ncx'/>
    <item id='s1' media-type='application/xhtml+xml' href='content/s1.xhtml'/>
    <item id='toc' media-type='application/xhtml+xml' href='content/toc.xhtml'/>
    <item id='css' media-type='text/css' href='css/ebook.css'/>
  </manifest>
  <spine toc='navigation'>
    <itemref idref='cover' linear='yes' />
    <itemref idref='toc'/>
    <itemref idref='s1' />
  </spine>
  <guide>
    <reference type='toc' title='Contents' href='content/toc.xhtml'></reference>
  </guide>
</package>
)";

// The identifier has neither a scheme nor a type, so the ISBN must be recognised from its digits.
// The series is given as a collection and again as calibre's metas, with the same name and number.
// The test therefore can't tell which of the two was read, but it does fail if both are, for
// instance as "Road Saga, Road Saga". Attributes are in single quotes throughout.
const std::string nodepub_epub3 = R"(<?xml version='1.0' encoding='utf-8'?>
<package xmlns='http://www.idpf.org/2007/opf' version='3.0' unique-identifier='BookId' xml:lang='en'>
  <metadata xmlns:dc='http://purl.org/dc/elements/1.1/'>
    <dc:title>The Quiet Shore (Road Saga #3)</dc:title>
    <dc:identifier id='BookId'>978-0-306-40615-7</dc:identifier>
    <dc:language>en</dc:language>
    <dc:creator id='creator'>Ann Smith</dc:creator>
    <meta refines='#creator' property='file-as'>Smith, Ann</meta>
    <meta refines='#creator' property='role' scheme='marc:relators'>aut</meta>
    <dc:publisher>Fold Press</dc:publisher>
    <dc:description>A short tale.</dc:description>
    <dc:source>http://example.com</dc:source>
    <dc:date>1898-05-01</dc:date>
    <meta property='dcterms:modified'>2027-01-03T06:58:26Z</meta>
    <dc:rights>Anonymous, 1980</dc:rights>
    <dc:subject>Fiction</dc:subject>
    <dc:subject>Sea</dc:subject>
    <dc:subject>Coast</dc:subject>
    <meta property='belongs-to-collection' id='series-id'>Road Saga</meta>
    <meta refines='#series-id' property='collection-type'>series</meta>
    <meta refines='#series-id' property='group-position'>3</meta>
    <meta name='calibre:series' content='Road Saga'/>
    <meta name='calibre:series_index' content='3'/>
    <meta name='cover' content='cover-image'/>
  </metadata>
  <manifest>
    <item id='cover-image' media-type='image/png' href='images/cover.png' properties='cover-image'/>
    <item id='cover' media-type='application/xhtml+xml' href='cover.xhtml'/>
    <item id='nav' media-type='application/xhtml+xml' href='nav.xhtml' properties='nav'/>
    <item id='s1' media-type='application/xhtml+xml' href='content/s1.xhtml'/>
    <item id='toc' media-type='application/xhtml+xml' href='content/toc.xhtml'/>
    <item id='css' media-type='text/css' href='css/ebook.css'/>
  </manifest>
  <spine>
    <itemref idref='cover' linear='yes' />
    <itemref idref='toc'/>
    <itemref idref='s1' />
  </spine>
</package>
)";

// Shared by both nodepub versions. The title keeps the appended "(Road Saga #3)" as written,
// although the series and its index are expected in their own fields too. The EPUB 2 scheme URI
// must not keep 978-0-306-40615-7 from being taken as an ISBN. Of the two EPUB 2 dates the
// publication gives the year 1898; the modification date would give 2027.
const std::map<std::string, std::string> nodepub_fields = {
    {"title", "The Quiet Shore (Road Saga #3)"},
    {"authors", "Ann Smith"},
    {"language", "en"},
    {"publisher", "Fold Press"},
    {"description", "A short tale."},
    {"source", "http://example.com"},
    {"rights", "Anonymous, 1980"},
    {"subjects", "Fiction, Sea, Coast"},
    {"series", "Road Saga"},
    {"series_index", "3"},
    {"date", "1898"},
    {"isbn", "978-0-306-40615-7"},
};

// Gives a copy of a field map with one entry set. The map is taken by value, so the shared
// constant passed in stays as it was and can serve several rows.
std::map<std::string, std::string> with(std::map<std::string, std::string> fields, const std::string &name,
                                        const std::string &value)
{
    // Adds the entry or replaces one already there; insert() would leave an existing value in
    // place.
    fields[name] = value;
    return fields;
}

// The rows copy the strings and maps above while the program starts, and objects of one source
// file are initialised in the order of their definitions, so this table has to stay below them.
// The calibre rows expect the description twice: with its markup in the field, as plain text
// beside it. The EbookLib row covers whitespace and dates: "Fold", a line break and "Press" become
// "Fold Press", the second title is dropped, and the date without an event gives 1898 while the
// modification of 2020 is ignored.
const Book books[] = {
    {"calibre EPUB 2", "content.opf", calibre_epub2,
     with(calibre_fields, "description",
          "<p>First paragraph.</p><ul><li>restored;</li><li>forty engravings</li></ul><p><i>x</i> <b>y</b></p>"),
     calibre_text},
    {"calibre EPUB 3", "content.opf", calibre_epub3,
     with(calibre_fields, "description",
          "<p>First paragraph.</p><ul><li>restored;</li><li>forty engravings</li></ul><p><i>x</i> <b>y</b></p>"),
     calibre_text},
    {"pandoc EPUB 2", "EPUB/content.opf", pandoc_epub2, pandoc_fields, "A short tale of a quiet shore.\n"},
    {"pandoc EPUB 3", "EPUB/content.opf", pandoc_epub3, pandoc_fields, "A short tale of a quiet shore.\n"},
    {"pandoc EPUB 2, ISBN-13 and DOI", "EPUB/content.opf", pandoc_isbn13_epub2, pandoc_isbn13_fields, ""},
    {"pandoc EPUB 3, ISBN-13 and DOI", "EPUB/content.opf", pandoc_isbn13_epub3, pandoc_isbn13_fields, ""},
    {"pandoc EPUB 2, schemes isbn and ISBN-10", "EPUB/content.opf", pandoc_schemes_epub2,
     pandoc_schemes_fields("0-306-40615-2"), "restored;forty engravingsx y\n"},
    {"pandoc EPUB 3, ONIX 01 and 02", "EPUB/content.opf", pandoc_schemes_epub3, pandoc_schemes_fields("0-8044-2957-X"),
     "restored;forty engravingsx y\n"},
    {"EbookLib",
     "EPUB/content.opf",
     ebooklib_epub3,
     {{"title", "The Quiet Shore"},
      {"authors", "Ann Smith"},
      {"translators", "Tom Turner"},
      {"language", "en"},
      {"publisher", "Fold Press"},
      {"description", "<ul><li>restored;</li><li>forty engravings</li></ul>"},
      {"date", "1898"},
      {"isbn", "978-0-306-40615-7"}},
     "restored;\nforty engravings\n"},
    {"nodepub EPUB 2", "OEBPF/ebook.opf", nodepub_epub2, nodepub_fields, "A short tale.\n"},
    {"nodepub EPUB 3", "OEBPF/ebook.opf", nodepub_epub3, nodepub_fields, "A short tale.\n"},
};

// Pairs a field's name with its loaded text, so that the test can go through the record in a loop
// and name the field that differs.
struct FieldView {
    // Has to be spelled as the key in the expected maps, since it is looked up there.
    const char *name;
    // Points at the loaded text and doesn't own it; it is good only until the record is cleared or
    // loaded again.
    const char *value;
};

// Lists the fields that are compared. An expected entry whose name isn't in this list would never
// be looked at, so a field new to the maps needs a line here as well. The vector is built anew for
// each book, after its load.
std::vector<FieldView> fields()
{
    // A reference and not a copy: the pointers returned below then belong to the global record,
    // which outlives this call. Pointers into a local copy would not.
    const BookMetadataRecord &m = BookMetadata;
    // The order only decides the order in which differences are reported, as the expected values
    // are found by name.
    return {{"title", m.title},
            {"authors", m.authors},
            {"translators", m.translators},
            {"illustrators", m.illustrators},
            {"language", m.language},
            {"publisher", m.publisher},
            {"rights", m.rights},
            {"source", m.source},
            {"description", m.description},
            {"date", m.date},
            {"subjects", m.subjects},
            {"series", m.series},
            {"series_index", m.series_index},
            {"isbn", m.isbn}};
}

// Takes each book through the whole path: build the EPUB, clear the global results, load it as the
// program would from its command line, then compare every listed field and the plain description.
// The loader leaves its results in globals, so the clearing must come before each load and the
// comparison before the next one.
TEST(GeneratedBooks, LoadAsTheirToolsMeantThem)
{
    // Numbers the files generated-0.epub, generated-1.epub and so on, so that no book overwrites
    // another's archive within the run.
    int serial = 0;
    for (const Book &book : books) {
        // Adds the book's name to any failure reported until the end of this pass; without it a
        // failing field could not be traced to its book, as the checks are the same lines for all.
        SCOPED_TRACE(book.name);
        // The counter is raised after its value is used, so the first book gets number 0. The
        // book's name isn't used for the file, since it holds spaces and commas.
        const std::filesystem::path path =
            fixtures::write_epub("generated-" + std::to_string(serial++) + ".epub", book.opf, book.opf_path);
        // Empties the record, so that text from the previous book can't stand in for a field this
        // one fails to set. Without it pandoc's "Ida Ink" could remain as illustrator of a book
        // that has none, or a correct value left by the EPUB 2 form could hide a fault in reading
        // the EPUB 3 one.
        std::memset(&BookMetadata, 0, sizeof BookMetadata);
        // The same for the plain text, which matters for the books without a description: they
        // expect "". The sizeof covers the whole buffer because DescriptionText is an array; for a
        // pointer it would be the size of the pointer.
        std::memset(DescriptionText, 0, sizeof DescriptionText);
        // This too is global state that would otherwise carry over from one load to the next.
        text_pending = 0;
        // The arguments are kept in named strings because argv needs writable characters, which a
        // literal doesn't give, and because the pointers must stay valid during the load.
        std::string program = "bookinfo";
        std::string argument = path.string();
        // Laid out as main() receives it: the program's name, the path of the book, and a closing
        // null pointer that the count of 2 leaves out.
        char *argv[] = {program.data(), argument.data(), nullptr};
        const LoadResult result = load_package(2, argv);
        // A book that can't be loaded ends the whole test here, with the loader's reason, and the
        // books after it aren't tried. The comparisons below use EXPECT instead, so one wrong
        // field doesn't hide the others.
        ASSERT_TRUE(result) << result.reason();
        // Goes through the fields and not through the expected map, so that text in a field the
        // book should leave empty is found as well.
        for (const FieldView &field : fields()) {
            // Looked up with find() because the map is const, which rules out operator[], and
            // because a missing entry has a meaning of its own here.
            const auto found = book.expected.find(field.name);
            // No entry means the field must be empty. For pandoc's ISBN-13 book "date" isn't
            // found, so its value is compared with ""; "isbn" is found and compared with
            // "978-0-306-40615-7". The choice between "" and the found text gives a std::string,
            // so the characters are compared and not the pointers.
            EXPECT_EQ(field.value, found == book.expected.end() ? "" : found->second) << "field " << field.name;
        }
        // Made into a std::string so that the contents are compared; two character pointers would
        // be compared by address.
        EXPECT_EQ(std::string(DescriptionText), book.description_text);
    }
}

} // namespace
