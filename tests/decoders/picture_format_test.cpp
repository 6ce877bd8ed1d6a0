// The one picture-format table and its sniffer: first bytes of every
// format the project reads, SVG by its root element after any prolog, near
// misses; the extensions of hrefs; and a format added as one row.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "picture_format.h"

namespace {

using picture_format::Format;
using namespace std::string_literals;

// The head is a std::string because several formats have zero bytes among their first ones. A row
// with a zero byte needs the s suffix: "BM\x3E\x00"s is 4 bytes long, while the plain literal
// would stop at the zero and give 3.
struct SniffRow {
    const char *name;
    std::string head;
    Format expected;
};

const SniffRow sniff_rows[] = {
    {"GIF 89a", "GIF89a\x01\x00"s, Format::gif},
    {"GIF of another version goes to the decoder, which judges it", "GIF88a", Format::gif},
    {"BMP", "BM\x3E\x00"s, Format::bmp},
    {"TIFF little-endian", "II*\0\x08\0\0\0"s, Format::tiff},
    {"TIFF big-endian", "MM\0*\0\0\0\x08"s, Format::tiff},
    {"BigTIFF", "II+\0\x08\0\0\0"s, Format::tiff},
    {"JPEG", "\xFF\xD8\xFF\xE0", Format::jpeg},
    {"PNG", "\x89PNG\r\n\x1A\n", Format::png},
    {"PNG signature cut", "\x89PNG\r\n", Format::unknown},
    {"SVG bare", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", Format::svg},
    {"SVG after declaration, comment, doctype",
     "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n"
     "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [<!ENTITY a \"b>\">]>\n<svg>",
     Format::svg},
    {"SVG with the root's name cut", "<svg", Format::unknown},
    {"another root named svg-like", "<svgx/>", Format::unknown},
    {"XHTML holding an SVG", "<?xml version=\"1.0\"?><html><body><svg/></body></html>", Format::unknown},
    {"comment never closed", "<!-- <svg>", Format::unknown},
    {"text", "hello", Format::unknown},
    {"empty", "", Format::unknown},
};

TEST(PictureFormat, SniffsEachFormatByItsFirstBytes)
{
    for (const SniffRow &row : sniff_rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(picture_format::sniff(row.head), row.expected);
        // The pointer-and-length overload must agree with the string one, also for the empty row,
        // where the length is 0.
        EXPECT_EQ(picture_format::sniff(row.head.data(), row.head.size()), row.expected);
    }
}

// The loop runs over the table itself, so a row added there is checked here without a change to
// this test.
TEST(PictureFormat, EveryRowIsToldByItsBytesAndItsExtensions)
{
    std::set<std::string_view> keys;
    for (const picture_format::FormatRow &row : picture_format::formats) {
        SCOPED_TRACE(row.name);
        // insert reports false in second when the key is already in the set, which is how a
        // repeated key shows.
        EXPECT_TRUE(keys.insert(row.key).second) << "keys name one row each";
        // Two comparisons with null are compared with each other: both entry points set or both
        // null passes, one without the other fails.
        EXPECT_EQ(row.from_memory == nullptr, row.from_file == nullptr) << "a gray decoder has both entry points";
        // Addresses are compared, not contents, so the lookup has to return the table's own row.
        // Two rows with the same format would fail here too, as one lookup cannot return both
        // addresses.
        EXPECT_EQ(picture_format::row_of(row.format), &row);
        EXPECT_EQ(picture_format::row_keyed(row.key), &row);
        for (const std::string_view signature : row.signatures) {
            // An empty signature means there is nothing to match. Without the skip the next check
            // would sniff the bare word "rest" and expect this row's format from it.
            if (signature.empty()) continue;
            EXPECT_EQ(picture_format::sniff(std::string(signature) + "rest"), row.format);
        }
        for (const std::string_view extension : row.extensions) {
            if (extension.empty()) continue;
            std::string upper(extension);
            // Only the ASCII letters a to z are raised, without the locale: ".gif" becomes ".GIF"
            // and the dot stays as it is.
            for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
            EXPECT_TRUE(picture_format::has_picture_extension("OEBPS/images/cover" + std::string(extension)));
            EXPECT_TRUE(picture_format::has_picture_extension("cover" + upper));
            // The extension has to end the name, so "cover.gif.html" is not a picture.
            EXPECT_FALSE(picture_format::has_picture_extension("cover" + std::string(extension) + ".html"));
        }
    }
    EXPECT_FALSE(picture_format::has_picture_extension("cover.xhtml"));
    EXPECT_FALSE(picture_format::has_picture_extension(""));
    EXPECT_EQ(picture_format::row_keyed("jpeg")->from_memory, nullptr) << "a library reads JPEG";
    EXPECT_EQ(picture_format::row_keyed("gif")->from_memory, &lzw_to_gray_from_memory);
}

// A decoder of a format the project does not have, which records that the
// dispatch reached it.
int fake_calls = 0;
ibitmap *fake_from_memory(const void *, std::size_t, const gray_options *, gray_status *status)
{
    ++fake_calls;
    if (status) *status = GRAY_UNSUPPORTED;
    return nullptr;
}
ibitmap *fake_from_file(const char *) { return nullptr; }

TEST(PictureFormat, ANewFormatIsOneRow)
{
    // The table with one more row: its decoder's entry points, its bytes,
    // its extension. The format's value is the one the enumeration would
    // gain with it.
    std::vector<picture_format::FormatRow> table(std::begin(picture_format::formats),
                                                 std::end(picture_format::formats));
    const auto added = static_cast<Format>(100);
    table.push_back({added, "qoi", "QOI", {"qoif"}, nullptr, {".qoi"}, fake_from_memory, fake_from_file});

    const std::string head = "qoif\0\0\0\x08"s;
    // The row returned points into the vector, as the comparison with row_keyed below confirms.
    // Nothing may be added to the table after this, since a reallocation would leave the pointer
    // dangling.
    const picture_format::FormatRow *row = picture_format::row_told_by(head, table);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->format, added);
    EXPECT_EQ(picture_format::row_told_by(head), nullptr) << "the project's own table has no such row";
    EXPECT_TRUE(picture_format::has_picture_extension("OEBPS/cover.QOI", table));
    EXPECT_FALSE(picture_format::has_picture_extension("OEBPS/cover.QOI"));
    EXPECT_EQ(picture_format::row_keyed("qoi", table), row);
    // The rows before it still tell their formats.
    EXPECT_EQ(picture_format::row_told_by("GIF89a", table)->format, Format::gif);

    // The status starts at a different value, so GRAY_UNSUPPORTED at the end can only have come
    // from the fake decoder.
    gray_status status = GRAY_DECODED;
    // The counter is a global, so it is set back here; otherwise a repeated run of the test in one
    // process would start above 0.
    fake_calls = 0;
    EXPECT_EQ(row->from_memory(head.data(), head.size(), nullptr, &status), nullptr);
    EXPECT_EQ(fake_calls, 1);
    EXPECT_EQ(status, GRAY_UNSUPPORTED);
}

} // namespace
