// Covers that must not be one (tiny or flat pictures), SVG covers, pictures
// decoded from memory without a file, and hostile books and pictures that
// once cost seconds and gigabytes, each now bounded or refused. Hostile
// cases run in a child process, whose peak memory is checked; none is
// judged by its time.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "book_cover_fixture.h"
#include "bmp_writer.h"
#include "epub_builder.h"
#include "gif_writer.h"
#include "hostile_covers.h"
#include "hostile_packages.h"
#include "image_encoders.h"
#include "owned_bitmap.h"
#include "temp_folder.h"
#include "tiff_writer.h"
#include "services/covers.h"
#include "services/pictures/images.h"
#include "services/services.h"
#include "xml_prescan.h"

namespace {

namespace services = inkview::services;
using picture_format::Format;

using Bitmap = fixtures::OwnedBitmap;

// The span only points into the string and copies nothing, so the string must outlive every use of
// the span. The callers pass a named string or a row's member, which lasts through the decoding
// call. The cast to bytes is allowed, since unsigned characters may view any object's storage.
std::span<const std::uint8_t> bytes_of(const std::string &text)
{
    return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// Builds the string from the whole range of bytes, so zero bytes inside a picture are kept; a copy
// through a C string would end at the first of them.
std::string text_of(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// ---- Pictures in code ----------------------------------------------------

std::string gray_png(int width, int height, std::vector<std::uint8_t> rows)
{
    // The rows are passed as one run of gray bytes, top row first, with no padding between rows.
    // The caller must supply width times height of them: an 8 x 8 picture takes 64.
    fixtures::PngPicture png;
    png.width = width;
    png.height = height;
    png.rows = std::move(rows);
    return fixtures::encode_png(png);
}

// Even columns are 40 and odd ones 200, so each row begins 40, 200, 40. Two grays are enough not
// to count as flat, and tests recognise this picture by its first two pixels. Every row is the
// same, so the pixels differ only from left to right.
std::vector<std::uint8_t> stripes(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(x % 2 ? 200 : 40);
    return pixels;
}

// Dark to light, left to right.
std::vector<std::uint8_t> ramp(int width, int height)
{
    std::vector<std::uint8_t> pixels;
    // The width must be at least 2, as width - 1 is the divisor. For a width of 1000, column 0
    // gives 0, column 500 gives 127 and column 999 gives 255. A slow change like this outlasts
    // shrinking, whereas one-pixel stripes of 40 and 200 averaged in pairs would become a single
    // gray of 120.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(static_cast<std::uint8_t>(x * 255 / (width - 1)));
    return pixels;
}

std::string flat(int width, int height, std::uint8_t value)
{
    // Both sides are widened before they are multiplied, so the pixel count is computed in the
    // vector's own size type and not in int.
    return gray_png(
        width, height,
        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), value));
}

// A 100 x 200 drawing: the left half black, the right half white.
const std::string halves_svg = R"~(<?xml version="1.0" encoding="utf-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 100 200">
  <rect x="0" y="0" width="50" height="200" fill="#000"/>
</svg>)~";

std::string epub_with_cover(const std::string &name, const std::string &href, const std::string &media_type,
                            const std::string &bytes)
{
    // The href and the media type are pasted into the XML unescaped, so they must hold no quotes
    // or markup. The href is relative to the package document, which sits in OEBPS, and that is
    // why the entry is stored under "OEBPS/" plus the same href. The name becomes part of the
    // file's path: it must hold no slash, and two cases with one name would share one book.
    const std::string opf = fixtures::package_document("", R"~(<item id="art" href=")~" + href + R"~(" media-type=")~" +
                                                               media_type + R"~(" properties="cover-image"/>)~");
    return fixtures::write_epub("limits/" + name + ".epub", opf, "OEBPS/content.opf", {{"OEBPS/" + href, bytes}});
}

// ---- Child processes -----------------------------------------------------

long resident_kib()
{
    // The second number of statm is the count of resident pages, scaled here to KiB: 2,500 pages
    // of 4096 bytes are 10,000 KiB. If the file can't be opened or read the result is 0, which
    // makes the growth computed by the callers larger, so a failed reading tightens the check and
    // does not loosen it.
    long pages = 0, resident = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The defaults describe a child that could not be started or waited for. A peak of 0 would pass
// any memory limit, so callers must assert exited before they look at the other two fields.
struct ChildRun {
    bool exited = false;
    int status = -1;
    long peak_kib = 0;
};

// Runs work in a child; its result is the exit status.
ChildRun in_child(const std::function<int()> &work)
{
    // The child starts with the parent's memory shared copy on write, so its peak already includes
    // about what the parent had resident. Callers therefore take resident_kib() before this call
    // and judge the difference, not the peak itself.
    const pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of buffers copied from the parent, so the
    // child prints nothing twice and runs no part of the test framework's shutdown. Only the low
    // eight bits of the result reach the parent, hence the small codes. A failed expectation
    // inside work would be lost with the child, so work must report through its return value.
    if (pid == 0) _exit(work());
    ChildRun run;
    int status = 0;
    rusage usage{};
    // When fork fails, pid is negative and the wait is skipped; the run is then returned with
    // exited still false. wait4 gives the resource use of this one child, where getrusage for
    // children would mix in every child waited for earlier in the process.
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.exited = WIFEXITED(status);
    // This value has a meaning only if exited is true. A child killed by signal 9 would also read
    // as status 0 here, which several callers take for "no cover", so they must check exited
    // first.
    run.status = WEXITSTATUS(status);
    // Linux reports this peak in KiB, the same unit as resident_kib(), so the two can be
    // subtracted.
    run.peak_kib = usage.ru_maxrss;
    return run;
}

// What a hostile case may add to the peak: far below the hundreds of
// megabytes to gigabytes each took before, with room for the sanitizers.
constexpr long bounded_growth_kib = 160 * 1024;

void expect_no_cover_within_memory(const std::string &path)
{
    // Taken before the fork, so that what the test process already holds is not charged to the
    // lookup. With 30,000 KiB resident here, the child may peak just below 193,840 KiB.
    const long before = resident_kib();
    const ChildRun run = in_child([&] {
        // The owner frees the bitmap when the lambda returns, before the child ends. The status is
        // 1 if a cover came back and 0 if none did.
        Bitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
        return cover ? 1 : 0;
    });
    // A crash or a kill by signal counts as a failure, not as a refusal. The assertion leaves only
    // this helper: the calling test goes on with its next row.
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 0) << "a cover came back";
    EXPECT_LT(run.peak_kib - before, bounded_growth_kib);
}

// ---- No cover: tiny and flat pictures ------------------------------------

struct RuleRow {
    // The name serves both as the trace label and as the name of the book file, so it must be
    // unique in the table and fit for a path.
    const char *name;
    std::string href;
    std::string media_type;
    std::string bytes;
    bool cover;
};

std::vector<RuleRow> rule_rows()
{
    // The rows close in on the smallest side allowed: 7 pixels either way is refused while 8 x 8
    // is a cover. The 1000 x 64 JPEG shows that the size in the file is what counts. Fitted to a
    // box 120 wide it is about 7.7 pixels high, under the limit, yet it must stay a cover.
    return {
        {"1 x 1 PNG", "c.png", "image/png", flat(1, 1, 128), false},
        {"1 x 1 JPEG, as calibre makes", "c.jpg", "image/jpeg", fixtures::encode_jpeg(1, 1, 1, {128}), false},
        {"7 pixels wide", "c.png", "image/png", gray_png(7, 100, stripes(7, 100)), false},
        {"7 pixels high", "c.png", "image/png", gray_png(100, 7, stripes(100, 7)), false},
        {"one gray", "c.png", "image/png", flat(64, 96, 77), false},
        {"one gray as JPEG", "c.jpg", "image/jpeg",
         fixtures::encode_jpeg(64, 96, 3, std::vector<std::uint8_t>(64 * 96 * 3, 90)), false},
        {"one colour as SVG", "c.svg", "image/svg+xml",
         R"~(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" fill="red"/></svg>)~",
         false},
        {"SVG of 1 x 1 pixels", "c.svg", "image/svg+xml",
         R"~(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1"><rect width="1" height="1"/></svg>)~", false},
        {"8 x 8 of two grays", "c.png", "image/png", gray_png(8, 8, stripes(8, 8)), true},
        {"wide JPEG stays a cover when decoded shrunk", "c.jpg", "image/jpeg",
         fixtures::encode_jpeg(1000, 64, 1, ramp(1000, 64)), true},
        {"SVG drawing", "c.svg", "image/svg+xml", halves_svg, true},
    };
}

TEST(CoverRule, TinyOrFlatPicturesAreNoCover)
{
    for (const RuleRow &row : rule_rows()) {
        SCOPED_TRACE(row.name);
        const auto path = epub_with_cover(row.name, row.href, row.media_type, row.bytes);
        const Bitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
        EXPECT_EQ(cover != nullptr, row.cover);
    }
}

TEST(CoverRule, ATinyPictureGivesWayToTheNextCandidate)
{
    // Two items claim to be the cover: the metadata names the 1 x 1 picture and the property marks
    // the 8 x 8 one. The tiny one has to be decoded and turned down without ending the search.
    const std::string opf = fixtures::package_document(R"~(<meta name="cover" content="dot"/>)~",
                                                       R"~(<item id="dot" href="dot.png" media-type="image/png"/>
        <item id="art" href="art.png" media-type="image/png" properties="cover-image"/>)~");
    const auto path =
        fixtures::write_epub("limits/next.epub", opf, "OEBPS/content.opf",
                             {{"OEBPS/dot.png", flat(1, 1, 0)}, {"OEBPS/art.png", gray_png(8, 8, stripes(8, 8))}});
    // The box is exactly the size of the second picture, so nothing is scaled and its first
    // stripes, 40 and 200, can be compared exactly. They prove which of the two pictures was used.
    const Bitmap cover(inkview_test::cover_of(path.c_str(), 8, 8));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(ibitmap_const_pixels(cover.get())[0], 40);
    EXPECT_EQ(ibitmap_const_pixels(cover.get())[1], 200);
}

// ---- SVG covers ------------------------------------------------------------

TEST(SvgCover, RenderedIntoTheCoverBox)
{
    // As Standard Ebooks give theirs: a view box, no size, found by its
    // media type and the cover-image property.
    const auto path = epub_with_cover("svg", "images/cover.svg", "image/svg+xml", halves_svg);
    // The drawing of 100 x 200 is limited by the height of the box: 160 / 200 is 0.8, which gives
    // 80 x 160. The edge between black and white moves from 50 to 40, so column 39 is still black
    // and column 40 already white.
    const Bitmap cover(inkview_test::cover_of(path.c_str(), 120, 160));
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->width, 80);
    EXPECT_EQ(cover->height, 160);
    const std::uint8_t *pixels = ibitmap_const_pixels(cover.get());
    EXPECT_EQ(pixels[0], 0);
    EXPECT_EQ(pixels[39], 0);
    EXPECT_EQ(pixels[40], 255);
    EXPECT_EQ(pixels[80 * 160 - 1], 255);
}

TEST(SvgCover, SizeInPixelsFitsTheBox)
{
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="240px" height="160px">
        <rect width="240" height="80" fill="rgb(255,0,0)"/></svg>)~";
    // At 240 x 160 the width is the limit: 120 / 240 halves the picture to 120 x 80. The red
    // covers the upper half only, so the first pixel shows the fill and the last one the ground
    // that nothing was drawn on.
    const auto image = services::decode_svg(bytes_of(svg), 120, 160);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120u);
    EXPECT_EQ(image->height, 80u);
    EXPECT_EQ(image->pixels.front(), 76); // red, by the project's weights
    EXPECT_EQ(image->pixels.back(), 255); // white ground
}

// The prolog goes before the root element, the only place where a document type may stand. Both
// extra prefixes are declared on the root so that bodies using xlink or xi are well formed, and a
// refusal comes from what they ask for and not from an unbound prefix. The closing rectangle gives
// every document something to draw, even with an empty body.
std::string svg_with(const std::string &body, const std::string &prolog = "")
{
    return prolog +
           R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )~"
           R"~(xmlns:xi="http://www.w3.org/2001/XInclude" width="120" height="160">)~" +
           body + "<rect width=\"60\" height=\"160\"/></svg>";
}

// Takes three bytes at a time as 24 bits and writes them as four characters of six bits each. A
// last group of one or two bytes is filled up with "=": the single byte 0xFF gives the indexes 63
// and 48, and so "/w==".
std::string base64(const std::string &bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to an unsigned byte comes first because char may be signed: a byte such as 0xFF
        // would otherwise spread its sign over the upper bits and spoil the whole group.
        std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[i + 1]) << 8);
        if (i + 2 < bytes.size()) v |= static_cast<std::uint8_t>(bytes[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

struct SvgRow {
    const char *name;
    std::string svg;
    bool rendered;
};

// Embedded JPEG pictures, whose sizes gdk-pixbuf's loader reads from
// their first 256 KB.
std::vector<SvgRow> embedded_jpeg_rows()
{
    // This small picture is the base of every row here, so the rows differ only in how it is
    // wrapped or what its header claims. Even an empty APP1 segment takes four bytes, so 70,000 of
    // them fill at least 280,000 bytes and push the frame header past the first 262,144.
    const std::string jpeg = fixtures::encode_jpeg(8, 8, 1, stripes(8, 8));
    // Its size past 256 KB of metadata, and a claim of 65000 x 65000 pixels.
    const std::string late_jpeg = base64(hostile::jpeg_with_app1_segments(jpeg, 70'000));
    std::string huge_jpeg = jpeg;
    // FF C0 opens the baseline frame header. Two bytes of length and one of precision follow the
    // marker, so height and width start five bytes in, two bytes each with the high one first. FD
    // E8 is 253 * 256 + 232 = 65000. Were the marker not found, the picture would stay small and
    // be rendered, and its row would fail.
    const std::size_t frame = huge_jpeg.find("\xFF\xC0");
    if (frame != std::string::npos) huge_jpeg.replace(frame + 5, 4, "\xFD\xE8\xFD\xE8");
    auto embedding = [](const std::string &type, const std::string &payload) {
        return svg_with(R"~(<image width="8" height="8" href="data:image/)~" + type + ";base64," + payload +
                        R"~("/>)~");
    };
    return {
        {"small embedded JPEG", embedding("jpeg", base64(jpeg)), true},
        {"small embedded JPEG, its base64 in broken lines",
         [&] {
             std::string lines = base64(jpeg);
             // Each line feed inserted moves the rest by one, so a step of 61 leaves lines of 60
             // characters: the breaks go in at 60, 121, 182 and so on.
             for (std::size_t at = 60; at < lines.size(); at += 61) lines.insert(at, "\n");
             return embedding("jpeg", lines);
         }(),
         true},
        {"embedded JPEG whose size comes too late", embedding("jpeg", late_jpeg), false},
        {"embedded JPEG of 65000 x 65000", embedding("jpeg", base64(huge_jpeg)), false},
        {"embedded JPEG in the URL-safe alphabet",
         [&] {
             // Swaps the two characters in which the URL-safe alphabet differs from the usual one.
             // If the payload holds neither "+" nor "/", the swap changes nothing and the text is
             // still plain base64, so the expected result of this row is worked out from the
             // payload and not fixed.
             std::string safe = base64(jpeg);
             for (char &c : safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
             return embedding("jpeg", safe);
         }(),
         base64(jpeg).find_first_of("+/") == std::string::npos},
    };
}

std::vector<SvgRow> svg_rows()
{
    // These two embedded pictures are tiny and well formed. The rows that use the GIF therefore
    // show a refusal for its type or for a disguised "data:", not for its size, while the PNG is
    // the counterpart that must be rendered.
    const std::string small_png = base64(gray_png(8, 8, stripes(8, 8)));
    const std::string small_gif = base64(text_of(gif::file(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}, 1,
                                                           {gif::Image{1, 1, {0}, {}, 0, false, 2}})));
    // Refused rows have close relatives that are rendered, which keeps the check from refusing too
    // much: a reference to a fragment inside the document passes, even from CDATA in a style
    // sheet, but one that leaves the document does not. In the CSS escape, \72 is the letter r, so
    // the value reads as url(. A link to a local file is no reason to refuse: the rest of the
    // drawing still renders.
    return {
        {"plain drawing", svg_with(""), true},
        {"gradient by fragment", svg_with(R"~(<defs><linearGradient id="g"><stop offset="0" stop-color="#fff"/>
            <stop offset="1" stop-color="#000"/></linearGradient></defs><rect width="120" height="20" fill="url(#g)"/>)~"),
         true},
        {"small embedded PNG",
         svg_with(R"~(<image width="8" height="8" xlink:href="data:image/png;base64,)~" + small_png + R"~("/>)~"),
         true},
        {"file href leads nowhere", svg_with(R"~(<image width="8" height="8" xlink:href="/etc/passwd"/>)~"), true},
        {"embedded PNG of 20000 x 20000", hostile::svg_embedding_huge_png(), false},
        {"embedded GIF",
         svg_with(R"~(<image width="8" height="8" href="data:image/gif;base64,)~" + small_gif + R"~("/>)~"), false},
        {"embedded picture of unknown size",
         svg_with(R"~(<image width="8" height="8" href="data:image/png;base64,AAAA"/>)~"), false},
        {"entity declarations", svg_with("&a;", R"~(<!DOCTYPE svg [<!ENTITY a "<rect width='1' height='1'/>">]>)~"),
         false},
        {"style sheet instruction", svg_with("", R"~(<?xml-stylesheet type="text/css" href="data:text/css,rect{}"?>)~"),
         false},
        {"XInclude", svg_with(R"~(<xi:include href="data:text/plain,x" parse="text"/>)~"), false},
        {"CSS import", svg_with(R"~(<style>@import url("x.css");</style>)~"), false},
        {"CSS escape", svg_with(R"~(<rect width="1" height="1" style="fill: u\72l(data:x)"/>)~"), false},
        {"url() out of the document", svg_with(R"~(<rect width="1" height="1" fill="url(data:image/svg+xml,x#p)"/>)~"),
         false},
        {"data: split by a tab",
         [] {
             std::string svg = hostile::svg_embedding_huge_png();
             // The tab is written as a character reference because a literal tab in an attribute
             // would be turned into a space by the XML parser, while a referenced one reaches the
             // attribute's value as a tab.
             const std::size_t at = svg.find("data:");
             return at == std::string::npos ? std::string() : svg.replace(at, 5, "d&#9;ata:");
         }(),
         false},
        {"data: split by a line feed and a carriage return",
         svg_with(R"~(<image width="8" height="8" href="da&#10;t&#13;a:image/gif;base64,)~" + small_gif + R"~("/>)~"),
         false},
        {"url( split by a comment in a style sheet",
         svg_with(R"~(<style>rect { fill: ur<!-- -->l(data:image/svg+xml,x#p) }</style><rect width="1" height="1"/>)~"),
         false},
        {"url( split by CDATA in a style sheet",
         svg_with(R"~(<style>rect { fill: u<![CDATA[rl(]]>data:x) }</style><rect width="1" height="1"/>)~"), false},
        {"a style sheet of references inside",
         svg_with(R"~(<style>rect { fill: <![CDATA[url(#g)]]> }</style><rect width="1" height="1"/>)~"), true},
        {"start tag of 32,000 attributes",
         [] {
             // Each attribute gets a number of its own, since a repeated name would make the tag
             // ill formed and the row would then test something else.
             std::string tag = "<g";
             for (int i = 0; i < 32'000; ++i) tag += " a" + std::to_string(i) + "=\"\"";
             return svg_with(tag + "/>");
         }(),
         false},
        // librsvg's own work, bounded by the rendering child's limits.
        {"20,000 blurred layers", hostile::svg_blurred_layers(), false},
        {"references doubling 40 times",
         [] {
             // Each group uses the one before it twice, so g1 draws 2 rectangles, g2 draws 4 and
             // g39 draws 2 to the power 39, about 550 billion, from a few kilobytes of text. No
             // single element is large; only the work of following the references is.
             std::string groups = R"~(<defs><g id="g0"><rect width="1" height="1"/></g>)~";
             for (int i = 1; i < 40; ++i)
                 groups += "<g id=\"g" + std::to_string(i) + "\"><use href=\"#g" + std::to_string(i - 1) +
                           "\"/><use href=\"#g" + std::to_string(i - 1) + "\"/></g>";
             return svg_with(groups + R"~(</defs><use href="#g39"/>)~");
         }(),
         false},
        {"not XML", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", false},
    };
}

void expect_rendered_as_said(const std::vector<SvgRow> &rows)
{
    for (const SvgRow &row : rows) {
        SCOPED_TRACE(row.name);
        // Each document is rendered in a child of its own, so a crash in one is seen as a run that
        // did not exit and cannot end the test process. Status 1 means a picture came back,
        // whatever it shows.
        const ChildRun run = in_child([&] { return services::decode_svg(bytes_of(row.svg), 120, 160) ? 1 : 0; });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status == 1, row.rendered);
    }
}

TEST(SvgCover, OnlyBoundedDocumentsAreRendered) { expect_rendered_as_said(svg_rows()); }

TEST(SvgCover, EmbeddedJpegSizesAreReadFromTheirHeaders) { expect_rendered_as_said(embedded_jpeg_rows()); }

// ---- Decoding from memory ------------------------------------------------

// Points TMPDIR at an empty folder watched for any file made in it.
class WatchedTemporaryFolder {
public:
    // TMPDIR belongs to the whole process, so only one such object should be alive at a time and
    // no other thread may read the environment meanwhile. Work that writes temporary files of its
    // own, such as building fixtures, must be finished before it is made.
    WatchedTemporaryFolder() : folder_("cover-tmpdir")
    {
        const char *old = std::getenv("TMPDIR");
        // The old value is copied before setenv, since the pointer from getenv may no longer be
        // valid once the variable is changed.
        if (old) old_ = old;
        setenv("TMPDIR", folder_.path().c_str(), 1);
        // Nonblocking, because untouched() relies on a read that fails at once when no event is
        // waiting; a blocking read would hang in the very case the tests hope for.
        watch_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ >= 0) inotify_add_watch(watch_, folder_.path().c_str(), IN_CREATE | IN_MOVED_TO | IN_OPEN);
    }
    ~WatchedTemporaryFolder()
    {
        // An unset variable is unset again and not left as an empty string. This body runs before
        // the members are destroyed, so TMPDIR stops naming the folder while the folder still
        // exists.
        if (old_)
            setenv("TMPDIR", old_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        if (watch_ >= 0) close(watch_);
    }

    // Must be asserted before untouched() is trusted: a read from the descriptor -1 fails too, and
    // would look like a folder in which nothing happened.
    bool watching() const { return watch_ >= 0; }

    // Events since the start, and whether the folder is still empty.
    bool untouched() const
    {
        char buffer[4096];
        // The read has to come before is_empty, which opens the folder itself and so raises an
        // open event on the watch. For the same reason the method gives a useful answer only once
        // per object. The events catch a file that was made and deleted again, which a look at the
        // folder alone would miss.
        const bool no_events = read(watch_, buffer, sizeof buffer) < 0;
        return no_events && std::filesystem::is_empty(folder_.path());
    }

private:
    fixtures::TempFolder folder_;
    std::optional<std::string> old_;
    int watch_ = -1;
};

TEST(CoverMemory, EveryFormatDecodesWithoutAFile)
{
    const std::vector<std::uint8_t> pixels = stripes(8, 8);
    std::vector<std::uint32_t> rgb;
    // Multiplying by 0x010101 copies the gray into all three colour bytes: 40, which is 0x28,
    // becomes 0xFF282828 with the opaque top byte.
    for (const std::uint8_t value : pixels) rgb.push_back(0xFF000000u | value * 0x010101u);
    const fixtures::TempFolder scratch("cover-fixtures"); // the TIFF writer needs a file
    const auto tiff_path = scratch.path() / "c.tif";
    ASSERT_TRUE(tiff_fixture::write(tiff_path, tiff_fixture::rgb_picture(8, 8, rgb)));
    gif::Image frame;
    frame.width = 8;
    frame.height = 8;
    // The indexes follow the two-entry palette given to the GIF in the table below: 0 stands for
    // 40 and 1 for 200. A change to the grays of stripes() has to be made in both places.
    for (const std::uint8_t value : pixels) frame.indexes.push_back(value == 40 ? 0 : 1);
    // GIF data starts from a code size of at least 2, even for a picture of two colours that one
    // bit could tell apart.
    frame.min_code_size = 2;
    bmp_writer::BmpFile bmp;
    bmp.width = 8;
    bmp.height = 8;
    std::vector<std::vector<std::uint32_t>> rows(8);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x) rows[y].push_back(pixels[y * 8 + x] * 0x010101u);
    bmp.pixel_data = bmp_writer::pack_rows(24, 8, rows);
    const struct {
        const char *name;
        std::string bytes;
    } formats[] = {
        {"GIF", text_of(gif::file(8, 8, std::vector<std::uint8_t>{40, 40, 40, 200, 200, 200}, 1, {frame}))},
        {"BMP", text_of(bmp_writer::build(bmp))},
        {"TIFF", fixtures::read_file(tiff_path)},
        {"JPEG", fixtures::encode_jpeg(8, 8, 1, pixels)},
        {"PNG", gray_png(8, 8, pixels)},
        {"SVG", halves_svg},
    };
    for (const auto &format : formats) {
        SCOPED_TRACE(format.name);
        // Made anew for each format and after all the encoded pictures exist, so an event can only
        // come from the decoding of this one. The folder the TIFF was written to was made earlier,
        // outside the watched one.
        const WatchedTemporaryFolder temporary;
        ASSERT_TRUE(temporary.watching());
        const auto image = services::decode_picture(bytes_of(format.bytes), 120, 160);
        ASSERT_TRUE(image);
        EXPECT_TRUE(services::is_real_cover(*image));
        EXPECT_TRUE(temporary.untouched());
    }
}

// ---- Hostile books and pictures --------------------------------------------

// An archive whose names would all fall in one chain of libzip's name
// table is not opened, and says why; half as many names still give the
// cover.
TEST(CoverLimits, ArchivesOfDegenerateNamesAreNotOpened)
{
    const std::string opf = fixtures::package_document(
        "", R"~(<item id="cover" href="c.png" media-type="image/png" properties="cover-image"/>)~");
    const std::string picture = gray_png(8, 8, stripes(8, 8));
    // The two counts enclose the limit: 4,096 colliding names are refused and 2,048 accepted, so
    // the limit may move between them without a change here.
    const struct {
        std::size_t names;
        bool opened;
    } rows[] = {{4'096, false}, {2'048, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.names);
        std::vector<fixtures::ZipEntry> extra = {{"OEBPS/c.png", picture}};
        for (const std::string &name : hostile::names_of_one_hash(row.names)) extra.push_back({name, "", true});
        const auto book = fixtures::write_epub("limits/one-hash-" + std::to_string(row.names) + ".epub", opf,
                                               "OEBPS/content.opf", extra);
        const auto archive = services::open_archive(book.c_str());
        EXPECT_EQ(static_cast<bool>(archive), row.opened);
        if (!archive) {
            // The reason is checked too, so that an archive refused for some other cause, such as
            // a damaged file, does not pass for one refused over its names.
            EXPECT_NE(archive.reason().find("name table"), std::string::npos) << archive.reason();
        }
        std::string reason;
        const Bitmap cover(inkview_test::cover_of(book.c_str(), 120, 160, &reason));
        EXPECT_EQ(static_cast<bool>(cover), row.opened) << reason;
    }
}

// A manifest of 300,000 items, none a cover but the last, within the
// parser's budget: the items stream past and are not kept (all of them
// held took 120 MB at their peak), and the last one still gives the
// candidate. Measured on the package document alone, with no deadline.
TEST(CoverLimits, ManifestItemsAreNotKeptWhileStreamed)
{
    const std::string opf =
        fixtures::package_document("", hostile::repeated(R"~(<item id="i" href="p.xhtml"/>)~", 300'000) +
                                           R"~(<item id="cover" href="c.png" media-type="image/png"/>)~");
    // Makes sure that the document gets past the scan, so a failure further down is about how
    // items are kept and not about a refused document.
    ASSERT_TRUE(xml_prescan::parseable(xml_prescan::scan(opf)));
    // The document's text, nearly 9 MB, is already in memory here and so is not counted as growth.
    // The child's status 1 means success in this test, unlike in the cover lookups, where it means
    // that a cover came back.
    const long before = resident_kib();
    const ChildRun run = in_child([&] {
        const services::PackageCovers covers = services::read_package_covers(opf);
        const bool one = covers.items.size() == 1 && services::cover_hrefs(covers) == std::vector<std::string>{"c.png"};
        return one ? 1 : 0;
    });
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.status, 1) << "the one candidate, kept alone";
    EXPECT_LT(run.peak_kib - before, 40 * 1024);
}

// Rootfiles that no entry has, then one that an entry has but for its
// letter case: each is looked up once in the index of folded names, and
// the first entry of that folded name wins, as libzip's own look-up that
// ignores case finds it. Of 40,000 rootfiles only the first few are looked
// up, and the first ".opf" entry is taken instead.
TEST(CoverLimits, RootfilesAreLookedUpInOneIndex)
{
    const std::string opf = fixtures::package_document("", "");
    // With 7 missing names the right rootfile is the eighth and is still looked up. After 40,000
    // it is out of reach, and the choice falls on the first entry of the archive that ends in
    // ".opf". The entries are stored in an order that tells these results apart.
    const struct {
        std::size_t missing;
        const char *found;
    } rows[] = {{7, "OEBPS/Content.opf"}, {40'000, "first.opf"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.missing);
        std::string rootfiles;
        for (std::size_t i = 0; i < row.missing; ++i)
            rootfiles += "<rootfile full-path=\"missing/" + std::to_string(i) + ".opf\"/>";
        const std::string container =
            R"~(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container"><rootfiles>)~" +
            rootfiles + R"~(<rootfile full-path="oebps/CONTENT.opf"/></rootfiles></container>)~";
        const auto book = fixtures::write_zip("limits/rootfiles-" + std::to_string(row.missing) + ".epub",
                                              {{"mimetype", "application/epub+zip", true},
                                               {"META-INF/container.xml", container},
                                               {"first.opf", opf},
                                               {"OEBPS/Content.opf", opf},
                                               {"oebps/content.OPF", opf}});
        const auto archive = services::open_archive(book.c_str());
        ASSERT_TRUE(archive);
        const auto path = services::package_document_path(archive->get());
        ASSERT_TRUE(path) << path.reason();
        EXPECT_EQ(*path, row.found);
        // Asks libzip directly, to prove that the index agrees with it: two entries differ from
        // the wanted name only in letter case, and the one stored first must win in both.
        const zip_int64_t libzip = zip_name_locate(archive->get(), "oebps/CONTENT.opf", ZIP_FL_NOCASE);
        ASSERT_GE(libzip, 0);
        EXPECT_STREQ(zip_get_name(archive->get(), static_cast<zip_uint64_t>(libzip), 0), "OEBPS/Content.opf");
    }
}

TEST(CoverLimits, EntitiesInAnHrefAreNotExpanded)
{
    const std::string opf = hostile::entity_href_package();
    // The item is still reported but with an empty href, and cover_hrefs then drops it. The entity
    // reference is left out rather than the whole document refused.
    const auto covers = services::read_package_covers(opf);
    ASSERT_EQ(covers.items.size(), 1u);
    EXPECT_EQ(covers.items[0].href, ""); // 160 MB when expanded
    EXPECT_TRUE(services::cover_hrefs(covers).empty());
    expect_no_cover_within_memory(fixtures::write_epub("limits/entities.epub", opf, "OEBPS/content.opf"));
}

TEST(CoverLimits, CandidatesAreCappedWhileCollected)
{
    const std::string opf = hostile::cover_named_package();
    // The package is run through the collecting functions first, to check which candidates are
    // kept and in what order, and then as a whole book, to check the memory. The first eight in
    // manifest order remain.
    const auto hrefs = services::cover_hrefs(services::read_package_covers(opf));
    std::vector<std::string> first_eight;
    for (int i = 0; i < 8; ++i) first_eight.push_back("cover-" + std::to_string(i) + ".jpg");
    EXPECT_EQ(hrefs, first_eight);
    // Repeats of one href count once, in the order first met.
    const std::string repeats =
        fixtures::package_document(R"~(<meta name="cover" content="a"/><meta name="cover" content="a"/>)~",
                                   R"~(<item id="a" href="x.png"/><item id="b" href="x.png" properties="cover-image"/>
           <item id="cover" href="y.png" media-type="image/png"/>)~");
    // Here x.png is named four ways: twice by the metadata, through item a, and once more by the
    // property on item b, so only its repeats are at stake. It appears once, ahead of y.png, which
    // is found by its id.
    EXPECT_EQ(services::cover_hrefs(services::read_package_covers(repeats)),
              (std::vector<std::string>{"x.png", "y.png"}));
    expect_no_cover_within_memory(fixtures::write_epub("limits/many.epub", opf, "OEBPS/content.opf"));
}

TEST(CoverLimits, CrowdedStartTagsAreNotParsed)
{
    // Refusal shows as an empty list, while 4,000 attributes still parse and yield the one item,
    // so the limit lies between the two counts.
    EXPECT_TRUE(services::read_package_covers(hostile::crowded_tag_package(32'000)).items.empty());
    EXPECT_EQ(services::read_package_covers(hostile::crowded_tag_package(4'000)).items.size(), 1u);
    // "=" inside quoted values and comments is no attribute.
    const std::string quoted = fixtures::package_document(
        "<!-- " + std::string(10'000, '=') + " --><dc:title a=\"" + std::string(10'000, '=') + "\">T</dc:title>",
        R"~(<item id="cover" href="c.png" media-type="image/png"/>)~");
    EXPECT_EQ(services::read_package_covers(quoted).items.size(), 1u);
}

// The container file, package documents and SVG pictures go through the
// scan of every XML document: what it refuses never reaches the parser,
// and a plain entity still reads.
TEST(CoverLimits, XmlTheScanRefusesIsNeverParsed)
{
    // The value of d holds the declaration of another entity, x, with its markup written as &#60;
    // references. These turn into "<" when d is read, and %d; then declares x with 6,000 elements
    // in it. No declaration of x stands in the document as such, so a scan has to notice the
    // parameter entity itself.
    std::string parameter_entities = "<!ENTITY % d \"<!ENTITY x '";
    for (int i = 0; i < 6'000; ++i) parameter_entities += "&#60;b/>";
    parameter_entities += "'>\"> %d;";
    // The items column is 1 where the document must be read and 0 where it must be refused. The
    // plain entity holds ">" and "]" inside its quotes, so a scan that ended the declaration or
    // the subset at such a character would misread the rest of the document.
    const struct {
        const char *name;
        std::string declaration;
        std::size_t items;
    } rows[] = {
        {"a plain entity", "<!ENTITY e \"text > and ] more\">", 1},
        {"entities declared in a parameter entity", parameter_entities, 0},
        {"a namespace attribute for every element", "<!ATTLIST item xmlns:x CDATA \"urn:x\">", 0},
        {"ID declarations repeated",
         [] {
             std::string lists;
             for (int i = 0; i < 1'000; ++i) lists += "<!ATTLIST item i ID #IMPLIED>";
             return lists;
         }(),
         0},
        {"an entity of elements", "<!ENTITY e \"<item id='x' href='x.png'/>\">", 0},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(services::read_package_covers(hostile::package_declaring(row.declaration)).items.size(), row.items);
    }
    // A container file refused by the scan names nothing: the first
    // package document in the archive is read instead.
    const std::string container = hostile::container_entity_elements();
    // Confirms that the container really is refused, so the path found below comes from the
    // fallback and not from its rootfile list.
    EXPECT_FALSE(xml_prescan::scan(container).allowed);
    const std::string opf = fixtures::package_document("", "");
    const auto book = fixtures::write_zip(
        "limits/container.epub",
        {{"mimetype", "application/epub+zip", true}, {"META-INF/container.xml", container}, {"OEBPS/a.opf", opf}});
    const auto archive = services::open_archive(book.c_str());
    ASSERT_TRUE(archive);
    const auto path = services::package_document_path(archive->get());
    ASSERT_TRUE(path) << path.reason();
    EXPECT_EQ(*path, "OEBPS/a.opf");
    expect_no_cover_within_memory(book);
}

// Each XML document of the cover lookup, in its place in a book: the
// container file, the package document it names or the first one in the
// archive, an SVG cover. What the scan refuses gives no cover within
// memory; a plain entity, even one full of the ">" that a streaming reader
// looks ahead for, still gives the cover. The scan's work stays a few
// looks a byte.
std::string declaring(const std::string &document, const std::string &root, const std::string &declarations)
{
    // The document type must follow any XML declaration and precede the root, so it goes right
    // before the first "<" plus root name. The document has to contain that tag: if it does not,
    // the second substr throws.
    const std::size_t at = document.find("<" + root);
    return document.substr(0, at) + "<!DOCTYPE " + root + " [" + declarations + "]>\n" + document.substr(at);
}

TEST(CoverLimits, EveryDocumentOfTheLookupIsScanned)
{
    const std::string parameter_entities =
        "<!ENTITY % d \"<!ENTITY x '" + hostile::repeated("&#60;b/>", 6'000) + "'>\"> %d;";
    const std::string attribute_lists =
        "<!ATTLIST item xmlns:x CDATA \"urn:x\">" + hostile::repeated("<!ATTLIST item i ID #IMPLIED>", 1'000);
    const std::string brackets = hostile::brackets_in_literals(8, 1'000);
    const std::string picture = gray_png(8, 8, stripes(8, 8));
    const std::string svg_package = fixtures::package_document(
        "", R"~(<item id="cover" href="c.svg" media-type="image/svg+xml" properties="cover-image"/>)~");
    // The last field is the outcome of the whole lookup, which depends on both documents together:
    // a refused container is no loss if the first package document is plain, but a refused package
    // document leaves no cover.
    struct Row {
        const char *name;
        std::optional<std::string> container; // none: the archive has no container file
        std::string opf;
        std::vector<fixtures::ZipEntry> more;
        bool cover;
    };
    const std::string plain = hostile::package_declaring("");
    const Row rows[] = {
        {"plain documents", fixtures::container_xml(), plain, {{"OEBPS/c.png", picture}}, true},
        {"\">\" in the package document's entities",
         fixtures::container_xml(),
         hostile::package_declaring(brackets),
         {{"OEBPS/c.png", picture}},
         true},
        {"\">\" in the container file's entities",
         declaring(fixtures::container_xml(), "container", brackets),
         plain,
         {{"OEBPS/c.png", picture}},
         true},
        {"the named package document declares entities in a parameter entity",
         fixtures::container_xml(),
         hostile::package_declaring(parameter_entities),
         {{"OEBPS/c.png", picture}},
         false},
        {"no container file; the first package document has attribute lists",
         std::nullopt,
         hostile::package_declaring(attribute_lists),
         {{"OEBPS/c.png", picture}},
         false},
        {"a container of 2.4 million elements; the first package document has attribute lists",
         hostile::container_entity_elements(),
         hostile::package_declaring(attribute_lists),
         {{"OEBPS/c.png", picture}},
         false},
        {"an attribute list in the container file; the first package document is plain",
         declaring(fixtures::container_xml(), "container", "<!ATTLIST rootfile full-path CDATA 'x.opf'>"),
         plain,
         {{"OEBPS/c.png", picture}},
         true},
        {"an SVG cover", fixtures::container_xml(), svg_package, {{"OEBPS/c.svg", halves_svg}}, true},
        {"an SVG cover declaring entities in a parameter entity",
         fixtures::container_xml(),
         svg_package,
         {{"OEBPS/c.svg", declaring(halves_svg, "svg", parameter_entities)}},
         false},
    };
    // Numbers make the file names here, as the row names hold quotes, ">" and ";".
    int serial = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The order matters: content.opf is the only package document and therefore the first one,
        // which is what a lookup without a usable container file falls back on.
        std::vector<fixtures::ZipEntry> entries = {{"mimetype", "application/epub+zip", true}};
        if (row.container) entries.push_back({"META-INF/container.xml", *row.container});
        entries.push_back({"OEBPS/content.opf", row.opf});
        entries.insert(entries.end(), row.more.begin(), row.more.end());
        // The bound holds for every entry, pictures included, whether or not the scan accepts it:
        // an entry of 1,000 bytes may cost 8,000 looks at most. It counts steps, so it does not
        // depend on the speed of the machine.
        for (const fixtures::ZipEntry &entry : entries)
            EXPECT_LE(xml_prescan::scan(entry.data).work, 8 * entry.data.size()) << entry.name;
        const auto book = fixtures::write_zip("limits/scanned-" + std::to_string(serial++) + ".epub", entries);
        if (!row.cover) {
            expect_no_cover_within_memory(book);
            continue;
        }
        const Bitmap cover(inkview_test::cover_of(book.c_str(), 120, 160));
        EXPECT_NE(cover, nullptr);
    }
}

struct SizeRow {
    const char *name;
    Format format;
    std::vector<std::uint8_t> bytes;
    const char *refusal; // nullptr: within the budget
};

std::vector<std::uint8_t> gif_frames(std::uint16_t side, std::size_t count)
{
    // Each frame claims side x side pixels but carries just two indexes, so the file stays tiny
    // and only the claim counts. One frame of 8192 x 8192 is 67,108,864 pixels; three add up to
    // 201,326,592, which shows that frames are summed and not judged one by one.
    std::vector<gif::Image> images(count, gif::Image{side, side, {0, 1}, {}, 0, false, 2});
    return gif::file(1, 1, std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}, 1, images);
}

// A real 64 x 64 picture whose last data sub-block has 0x2C bytes: its
// count byte, read as a block byte, would start an image descriptor, but
// decoding ends in that sub-block, so the decoder never takes it as one.
std::vector<std::uint8_t> gif_with_last_block_of_44()
{
    // Values from 0 to 7, scattered so that the compressed data does not shrink too far: it must
    // be longer than 44 bytes for the split below to work. The code size of 3 used to encode them
    // is written again as the byte before the data.
    std::vector<std::uint8_t> indexes;
    for (int i = 0; i < 64 * 64; ++i) indexes.push_back(static_cast<std::uint8_t>((i * 7 + i / 64 * 3) % 8));
    const gif::Bytes data = gif::lzw_encode(indexes, 3);
    gif::Bytes bytes = gif::header();
    // 0x82 announces a global colour table of 2 to the power 3, or 8 entries, which matches the 24
    // bytes of colour map that follow. The two must be changed together.
    gif::append(bytes, gif::screen(64, 64, 0x82));
    gif::append(bytes, gif::color_map(std::vector<std::uint8_t>(24, 100), 3));
    gif::append(bytes, gif::image_descriptor(64, 64, 0));
    bytes.push_back(3);
    // Leaves exactly 0x2C bytes for the last sub-block; the part before it goes out in blocks of
    // up to 255 bytes.
    const std::size_t head = data.size() - 0x2C;
    gif::append(bytes, gif::sub_blocks(std::span(data).first(head), 255, false));
    gif::append(bytes, gif::sub_blocks(std::span(data).subspan(head), 255, true));
    bytes.push_back(0x3B);
    return bytes;
}

std::vector<std::uint8_t> bmp_claiming(std::int32_t width, std::int32_t height)
{
    // The 16 bytes of pixel data are far fewer than the header claims, which is enough because
    // these files are judged by their header. A negative height means rows stored from the top
    // down, and its magnitude is what counts against the budget.
    bmp_writer::BmpFile file;
    file.width = width;
    file.height = height;
    file.pixel_data = std::vector<std::uint8_t>(16, 0);
    return bmp_writer::build(file);
}

constexpr const char *over_budget_gif = "GIF: over the pixel budget";

std::vector<SizeRow> size_rows()
{
    // The BMP rows pin the limit closely: 8192 x 8192 is 67,108,864 pixels and passes, while one
    // more column makes 67,117,056 and is refused. The refusal texts are compared whole, so a
    // change to a decoder's message has to be repeated here.
    return {
        {"GIF frame of 65535 x 65535 on a 1 x 1 screen", Format::gif, hostile::gif_huge_frames(1), over_budget_gif},
        {"ten such frames", Format::gif, hostile::gif_huge_frames(10), over_budget_gif},
        {"frame after an early end code", Format::gif, hostile::gif_frame_after_early_end(), over_budget_gif},
        {"frames of 8192 x 8192, one", Format::gif, gif_frames(8192, 1), nullptr},
        {"frames of 8192 x 8192, three together over the budget", Format::gif, gif_frames(8192, 3), over_budget_gif},
        {"last sub-block of 0x2C bytes", Format::gif, gif_with_last_block_of_44(), nullptr},
        {"BMP of 65030 x 9733", Format::bmp, bmp_claiming(65030, 9733), "BMP: over the pixel budget"},
        {"BMP of 8192 x -8192", Format::bmp, bmp_claiming(8192, -8192), nullptr},
        {"BMP of 8193 x -8192", Format::bmp, bmp_claiming(8193, -8192), "BMP: over the pixel budget"},
        {"TIFF of 32768 x 32767", Format::tiff, hostile::tiff_huge_fax(), "TIFF: over the pixel budget"},
        {"TIFF of 8192 x 8192", Format::tiff, tiff_fixture::white_fax4_tiff(8192, 8192), nullptr},
        {"TIFF that libtiff cannot open",
         Format::tiff,
         {'I', 'I', '*', 0, 0xFF, 0xFF, 0xFF, 0x7F},
         "TIFF: bad data (Can not read TIFF directory count)"},
    };
}

gray_status info_of(Format format, const std::vector<std::uint8_t> &bytes, gray_info &info)
{
    // Anything but GIF and BMP is handled as TIFF, so a row of a fourth format would need a branch
    // of its own. These calls only read the size; no picture is drawn.
    const auto info_call = format == Format::gif   ? lzw_to_gray_info
                           : format == Format::bmp ? dib_to_gray_info
                                                   : tagged_to_gray_info;
    return info_call(bytes.data(), bytes.size(), &info);
}

// The decoders refuse a picture over the cover budget before they allocate
// its raster, and the refusal says so; pictures within it are only sized
// here (decoding the largest would cost hundreds of megabytes).
TEST(CoverLimits, PicturesOverTheBudgetAreRefusedBeforeDecoding)
{
    for (const SizeRow &row : size_rows()) {
        SCOPED_TRACE(row.name);
        if (!row.refusal) {
            gray_info info;
            EXPECT_EQ(info_of(row.format, row.bytes, info), GRAY_DECODED);
            EXPECT_LE(info.total_pixels, services::max_picture_pixels);
            continue;
        }
        const long before = resident_kib();
        const ChildRun run = in_child([&] {
            const auto decoded = services::decode_picture(row.bytes, 120, 160);
            // Three outcomes are kept apart: 2 if the picture was decoded, 1 if it was refused for
            // another reason, 0 for the expected refusal. The comparison is made in the child
            // because only a number comes back from it.
            return decoded ? 2 : decoded.reason() == row.refusal ? 0 : 1;
        });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0) << "not refused with \"" << row.refusal << "\"";
        EXPECT_LT(run.peak_kib - before, bounded_growth_kib);
    }
    // The loop above only asked for this picture's size. Here it is decoded in full, to show that
    // the byte that looks like a new image does no harm to the real one.
    const auto legit = gif_with_last_block_of_44();
    const auto image = services::decode_picture(legit, 64, 64);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 64u);
}

TEST(CoverLimits, HostilePicturesGiveNoCoverWithinMemory)
{
    const struct {
        const char *name;
        std::string href;
        std::string bytes;
    } rows[] = {
        {"GIF frame larger than its screen", "c.gif", text_of(hostile::gif_huge_frames(1))},
        {"GIF frame after an early end code", "c.gif", text_of(hostile::gif_frame_after_early_end())},
        {"TIFF of 32768 x 32767", "c.tif", text_of(hostile::tiff_huge_fax())},
        {"SVG embedding a PNG of 20000 x 20000", "c.svg", hostile::svg_embedding_huge_png()},
        // URL parsers drop tabs: "d&#9;ata:" is "data:", and librsvg would
        // render a picture of 8000 x 8000 within its limits.
        {"SVG embedding a PNG of 8000 x 8000 through \"d&#9;ata:\"", "c.svg",
         [] {
             std::string svg = hostile::svg_embedding_huge_png(8000);
             // If the document held no "data:", replace would throw on the missing position, so
             // the case cannot go on quietly with an undisguised picture.
             return svg.replace(svg.find("data:"), 5, "d&#9;ata:");
         }()},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        expect_no_cover_within_memory(epub_with_cover(row.name, row.href, "image/x", row.bytes));
    }
}

TEST(CoverLimits, RegressionInputsStayRefused)
{
    const std::filesystem::path folder = std::filesystem::path(BOOKINFO_REGRESS_DIR) / "covers";
    int count = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        // Notes may lie beside the inputs and are passed over. Every other file is taken as a
        // picture to refuse, so adding a case means adding a file.
        if (entry.path().extension() == ".md") continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++count;
        const std::string bytes = fixtures::read_file(entry.path());
        const long before = resident_kib();
        const ChildRun run = in_child([&] { return services::decode_picture(bytes_of(bytes), 120, 160) ? 1 : 0; });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, 0);
        EXPECT_LT(run.peak_kib - before, bounded_growth_kib);
    }
    // Keeps the test from passing on a folder that has lost its inputs, when the loop would check
    // nothing.
    EXPECT_GE(count, 3) << "the regression inputs are missing from " << folder;
}

} // namespace

namespace {

// ---- Every library told the budget ----------------------------------------

// A picture of two grays, 64 x 64: a cover once drawn.
std::vector<std::uint8_t> checks(int side, int components)
{
    // Squares of 8 x 8 pixels alternate between 30 and 220: pixel (0, 0) is 30, and (8, 0) and (0,
    // 8) are 220, while (8, 8) is 30 again. All components of a pixel are equal, so the picture is
    // gray even when encoded in colour. The squares line up with the blocks of a JPEG, so each
    // block is of one tone.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            for (int c = 0; c < components; ++c) samples.push_back((x / 8 + y / 8) % 2 ? 220 : 30);
    return samples;
}

struct BudgetRow {
    const char *name;
    std::string bytes;
    bool drawn;
};

// Each decoded in a child, in this process as the picture helper decodes
// it, its peak memory checked: controls of a few segments, scans or text
// chunks still draw; thousands are skipped, or refused past a cap.
TEST(CoverBudgets, LibrariesAreToldTheirBudgets)
{
    const std::string jpeg = fixtures::encode_jpeg(64, 64, 3, checks(64, 3));
    const std::string progressive = fixtures::encode_jpeg(64, 64, 3, checks(64, 3), 100, true);
    // The rows with more scans are built from this picture, so its own count is checked first; a
    // different progression in the library would otherwise surface as a puzzling failure near the
    // cap.
    ASSERT_EQ(hostile::jpeg_scan_count(progressive), 10u) << "libjpeg's progression of a colour picture";
    const std::string png = gray_png(64, 64, stripes(64, 64));
    // Scans have a hard cap, with 256 still drawn and 257 refused. Metadata is skipped instead, so
    // the picture is drawn however much there is: 100 chunks of 7.9 MB would come to 790 MB if
    // they were kept, far beyond the growth allowed.
    const BudgetRow rows[] = {
        {"1,000 APP1 segments", hostile::jpeg_with_app1_segments(jpeg, 1'000), true},
        {"100,000 APP1 segments", hostile::jpeg_with_app1_segments(jpeg, 100'000), true},
        {"10 scans", progressive, true},
        {"256 scans", hostile::jpeg_with_scans(progressive, 256), true},
        {"257 scans", hostile::jpeg_with_scans(progressive, 257), false},
        {"20,000 scans", hostile::jpeg_with_scans(progressive, 20'000), false},
        {"3 zTXt chunks", hostile::png_with_ztxt(png, 3, 1'000), true},
        {"100 zTXt chunks of 7.9 MB each", hostile::png_with_ztxt(png, 100, 7'900'000), true},
    };
    for (const BudgetRow &row : rows) {
        SCOPED_TRACE(row.name);
        const long before = resident_kib();
        const ChildRun run = in_child([&] {
            const auto image = services::decode_picture(bytes_of(row.bytes), 120, 160);
            // Status 2 stands for a picture of the wrong size or a flat one. No row expects it, so
            // it fails both those that should draw and those that should not. A picture of 64 x 64
            // fits the box and must come back at its own size.
            return !image ? 0 : image->width == 64 && image->height == 64 && services::is_real_cover(*image) ? 1 : 2;
        });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, row.drawn ? 1 : 0);
        EXPECT_LT(run.peak_kib - before, bounded_growth_kib);
    }
}

// librsvg draws a pattern's tile into a surface of its own, at its size
// on the cover: a tile of 12000 x 12000 is refused before drawing (it took
// hundreds of megabytes), one of 100 x 100 draws. The peak counts the
// renderer's, a child of the child.
TEST(CoverBudgets, SvgPatternTilesAreCheckedBeforeDrawing)
{
    // The memory for a tile grows with its area: 12000 has four times the side of 3000 and so
    // sixteen times the bytes, or about 832 MB against 52 MB at the same scale. The middle row
    // keeps the check from refusing tiles that are merely large.
    const struct {
        const char *name;
        std::uint32_t side;
        bool drawn;
    } rows[] = {
        {"a tile of 100 x 100", 100, true},
        {"a tile of 3000 x 3000, 52 MB at the cover's scale", 3'000, true},
        {"a tile of 12000 x 12000", 12'000, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string svg = hostile::svg_pattern(row.side);
        const long before = resident_kib();
        const ChildRun run = in_child([&] { return services::decode_svg(bytes_of(svg), 120, 160) ? 1 : 0; });
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.status, row.drawn ? 1 : 0);
        EXPECT_LT(run.peak_kib - before, bounded_growth_kib);
    }
}

} // namespace
