// The one picture-format sniffer: first bytes of every format the project
// reads, SVG by its root element after any prolog, and near misses.
#include <string>

#include <gtest/gtest.h>

#include "picture_format.h"

namespace {

using picture_format::Format;
using namespace std::string_literals;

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
    {"SVG after declaration, comment, doctype", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- c -->\n"
     "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\" [<!ENTITY a \"b>\">]>\n<svg>", Format::svg},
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
        EXPECT_EQ(picture_format::sniff(row.head.data(), row.head.size()), row.expected);
    }
}

} // namespace
