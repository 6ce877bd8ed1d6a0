// The reference picture: a small program that uses every drawing call and
// three fonts gives, pixel for pixel, the reviewed snapshot committed in
// tests/data/inkview. On a mismatch the actual picture is written beside
// the build for review; a missing reference fails.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "inkview_run.h"

namespace {

TEST(ReferenceSnapshot, ProbePictureMatches)
{
    // The probe program draws its picture in a run of its own; its exit status and the presence of
    // a snapshot are asserted first, since the pixels mean nothing after a failed run.
    const auto run = inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "", false, {}});
    ASSERT_EQ(run.status, 0) << run.errors;
    ASSERT_TRUE(run.snapshot_written);
    const std::filesystem::path reference = std::filesystem::path(INKVIEW_REFERENCE_DIR) / "probe_picture.png";
    const std::filesystem::path actual = std::filesystem::current_path() / "probe_picture.actual.png";
    inkview_test::GrayImage expected;
    // The actual picture is written before FAIL, because FAIL returns from the test at once.
    if (!inkview_test::read_gray_png(reference, expected)) {
        inkview_test::write_gray_png(actual, run.snapshot);
        FAIL() << "no reference at " << reference << "; the actual picture is at " << actual;
    }
    // Both sizes are fatal checks: the loop below takes its bound from the reference and uses the
    // same index in the run's pixels.
    ASSERT_EQ(expected.width, run.snapshot.width);
    ASSERT_EQ(expected.height, run.snapshot.height);
    int differing = 0;
    // Each comparison adds 0 or 1, so the sum is the number of differing pixels, with no tolerance
    // for near grays.
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) differing += expected.pixels[i] != run.snapshot.pixels[i];
    if (differing != 0) inkview_test::write_gray_png(actual, run.snapshot);
    EXPECT_EQ(differing, 0) << "pixels differ from " << reference << "; the actual picture is at " << actual;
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

} // namespace
