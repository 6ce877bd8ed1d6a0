// Which entry is the package document: the container file's rootfile the
// archive holds, else the first ".opf" entry in index order, over archives
// built in code.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "helpers/owners_zip.h"
#include "package_document.h"

namespace {

using fixtures::ZipEntry;

// Each path becomes one rootfile element in the order given, so a row sets the order in which
// candidates are offered. Paths go into the attribute unescaped: a quote, an ampersand or a
// less-than sign in one would make the XML malformed. An empty list still gives a well-formed
// file, with no rootfile in it.
std::string container(const std::vector<std::string> &paths)
{
    std::string rootfiles;
    for (const std::string &path : paths)
        rootfiles += "<rootfile full-path=\"" + path + "\" media-type=\"application/oebps-package+xml\"/>";
    return "<?xml version=\"1.0\"?><container version=\"1.0\" "
           "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles>" +
           rootfiles + "</rootfiles></container>";
}

struct PackageCase {
    const char *name;
    std::vector<ZipEntry> entries;
    const char *expected; // null: none
};

// Where the container decides, an .opf entry that the fallback would pick stands earlier in the
// archive, so the fallback cannot pass by accident. Where the container must be passed over
// although it names b.opf, a.opf stands first and is expected, so using the container would show.
const PackageCase package_cases[] = {
    {"the container's rootfile before an earlier .opf entry",
     {{"META-INF/container.xml", container({"b/second.opf"})}, {"a/first.opf", "x"}, {"b/second.opf", "x"}},
     "b/second.opf"},
    {"the first rootfile the archive holds",
     {{"META-INF/container.xml", container({"missing.opf", "c.opf", "b.opf"})}, {"b.opf", "x"}, {"c.opf", "x"}},
     "c.opf"},
    {"a rootfile in another letter case, named as the archive holds it",
     {{"META-INF/container.xml", container({"OEBPS/CONTENT.OPF"})}, {"a.opf", "x"}, {"OEBPS/content.opf", "x"}},
     "OEBPS/content.opf"},
    {"a rootfile of any name",
     {{"META-INF/container.xml", container({"book/package.xml"})}, {"a.opf", "x"}, {"book/package.xml", "x"}},
     "book/package.xml"},
    {"no container file: the first .opf entry", {{"x.txt", "x"}, {"B/Book.OPF", "x"}, {"a.opf", "x"}}, "B/Book.OPF"},
    {"a container file that is not well-formed",
     {{"META-INF/container.xml", "<container><rootfile full-path=\"b.opf\""}, {"a.opf", "x"}, {"b.opf", "x"}},
     "a.opf"},
    {"rootfiles that name nothing the archive holds",
     {{"META-INF/container.xml", container({"", "gone.opf"})}, {"a.opf", "x"}},
     "a.opf"},
    {"a rootfile beyond the first eight is not looked at",
     {{"META-INF/container.xml", container({"1", "2", "3", "4", "5", "6", "7", "8", "b.opf"})},
      {"a.opf", "x"},
      {"b.opf", "x"}},
     "a.opf"},
    {"a container file whose entity the reader never expands",
     {{"META-INF/container.xml", "<!DOCTYPE container [<!ENTITY p \"b.opf\">]><container><rootfiles>"
                                 "<rootfile full-path=\"&p;\"/></rootfiles></container>"},
      {"a.opf", "x"},
      {"b.opf", "x"}},
     "a.opf"},
    {"names that only look like a package document", {{"a.opf.bak", "x"}, {"opf", "x"}, {"x.opfx", "x"}}, nullptr},
    {"no entries", {}, nullptr},
};

TEST(PackageDocument, Chosen)
{
    for (const PackageCase &row : package_cases) {
        // The row's name is added to failures inside this pass. A failed ASSERT leaves the whole
        // test, so the rows after it do not run.
        SCOPED_TRACE(row.name);
        const auto path = fixtures::write_zip("package-document.epub", row.entries);
        int error = 0;
        // ZIP_CHECKCONS makes libzip refuse an inconsistent archive, so a badly built fixture
        // stops at the next line instead of looking like a wrong choice.
        const owned::ZipArchive archive(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
        ASSERT_TRUE(archive);
        const helpers::Result<std::string> found = epub_container::package_document_name(archive.get());
        if (row.expected) {
            ASSERT_TRUE(found) << found.reason();
            // This compares text, letter case included, and reads the result only after the check
            // above.
            EXPECT_EQ(*found, row.expected);
        } else {
            EXPECT_FALSE(found);
        }
    }
}

} // namespace
