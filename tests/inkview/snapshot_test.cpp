// The reference picture: a small program that uses every drawing call and
// three fonts gives, pixel for pixel, the reviewed snapshot committed in
// tests/data/inkview, drawn with the fonts its stamp names. On a mismatch
// the actual picture is written beside the build for review; a missing
// reference fails.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "inkview_run.h"
#include "reference_picture.h"
#include "temp_folder.h"

namespace {

TEST(ReferenceSnapshot, ProbePictureMatches)
{
    const auto run = inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "", false, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(run.snapshot_written);
    const std::filesystem::path references(INKVIEW_REFERENCE_DIR);
    EXPECT_EQ(inkview_test::compare_with_reference(run.snapshot, references / "probe_picture.png",
                                                   references / "probe_picture.fonts", "probe_picture.actual"),
              "");
}

TEST(ReferenceSnapshot, TraceOfThePicture)
{
    const auto run = inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "", false, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    // Looks for a whole line, character for character. The order of the lines and any further
    // lines in the trace do not matter.
    const auto has = [&](const std::string &line) {
        for (const std::string &traced : run.trace)
            if (traced == line) return true;
        return false;
    };
    // The doubled backslash stands for a backslash and an n in the trace: a newline inside a drawn
    // text is written escaped, which keeps a call on one trace line.
    for (const char *line : {
             "FillArea(120, 10, 100, 40, 0x808080)",
             "DitherArea(520, 10, 70, 40, 2, 2)",
             "StretchBitmap(180, 60, 160, 40, ibitmap(8x2x2), 4)",
             "OpenFont(\"LiberationSerif\", 24, 1) = font(\"LiberationSerif\",24)",
             "SetFont(font(\"LiberationSerif\",24), 0x000000)",
             "DrawTextRect(310, 110, 280, 200, \"Centred text\\nwith a break.\", 2)",
             "DrawTextRect(10, 520, 580, 80, \"\xC3\x89lan vital\", 2)",
             "CloseFont(font(\"Menuetscript\",44))",
             "FullUpdate()",
             "-> probe_handler(22, 0, 0)",
             "CloseFont(font(\"LiberationSerif\",24))",
         })
        EXPECT_TRUE(has(line)) << line;
}

// A picture that differs from its reference: the failure first names what
// of the text libraries and the table's font files differs from the stamp
// beside the reference, then counts the pixels; it says nothing of fonts
// when the stamps agree, and nothing at all when the pixels do.
TEST(ReferenceSnapshot, AMismatchSaysFirstWhichFontsDiffer)
{
    const fixtures::TempFolder scratch("stamps");
    const std::filesystem::path reference = scratch.path() / "reference.png";
    inkview_test::GrayImage same{4, 2, std::vector<std::uint8_t>(8, 255)};
    ASSERT_TRUE(inkview_test::write_gray_png(reference, same));
    inkview_test::GrayImage changed = same;
    changed.pixels[5] = 0;

    // This build's stamp, and one of other fonts: another FreeType, one file
    // changed, one that the reference did not have, one that it had.
    const std::string stamp = inkview_test::font_stamp();
    std::vector<std::string> lines;
    std::istringstream in(stamp);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines[0].rfind("FreeType ", 0), 0u) << stamp;
    std::string other = "# drawn elsewhere\nFreeType 1.0.0\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("Loma.otf ", 0) == 0) continue;
        other += lines[i].rfind("DejaVuSans.ttf ", 0) == 0 ? "DejaVuSans.ttf 00000000 1" : lines[i];
        other += "\n";
    }
    other += "Gone.ttf 00000000 1\n";
    const std::string other_fonts = "the fonts differ from those of " + (scratch.path() / "other.fonts").string() +
                                    ": " + lines[0] + " (the reference has 1.0.0); DejaVuSans.ttf changed;" +
                                    " Loma.otf is new; Gone.ttf is gone; ";
    std::ofstream(scratch.path() / "same.fonts") << "# drawn here\n" << stamp;
    std::ofstream(scratch.path() / "other.fonts") << other;

    struct Row {
        const char *name;
        const inkview_test::GrayImage &picture;
        const char *stamp_file;
        std::string begins; // empty: the picture matches
    };
    const std::string pixels = "1 pixels differ from " + reference.string() + "; the actual picture is at ";
    const Row rows[] = {
        {"same_fonts_same_picture", same, "same.fonts", ""},
        {"other_fonts_same_picture", same, "other.fonts", ""},
        {"same_fonts_other_picture", changed, "same.fonts", pixels},
        {"other_fonts_other_picture", changed, "other.fonts", other_fonts + pixels},
        {"no_stamp", changed, "none.fonts",
         "the fonts the reference was drawn with are not known: no " + (scratch.path() / "none.fonts").string() + "; " +
             pixels},
    };
    for (const Row &row : rows) {
        const std::filesystem::path actual = scratch.path() / row.name;
        const std::string report =
            inkview_test::compare_with_reference(row.picture, reference, scratch.path() / row.stamp_file, actual);
        if (row.begins.empty()) {
            EXPECT_EQ(report, "") << row.name;
            continue;
        }
        EXPECT_EQ(report.substr(0, row.begins.size()), row.begins) << row.name;
        inkview_test::GrayImage written;
        ASSERT_TRUE(inkview_test::read_gray_png(actual.string() + ".png", written)) << row.name;
        EXPECT_EQ(written.pixels, changed.pixels) << row.name;
        std::ifstream written_stamp(actual.string() + ".fonts");
        std::ostringstream text;
        text << written_stamp.rdbuf();
        EXPECT_EQ(text.str(), stamp) << row.name;
    }
}

} // namespace
