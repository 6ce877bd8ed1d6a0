// The reference picture: a small program that uses every drawing call and
// three fonts gives, pixel for pixel, the reviewed snapshot committed in
// tests/data/inkview, drawn with the fonts its stamp names. On a mismatch
// the actual picture is written beside the build for review; a missing
// reference fails.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "inkview_run.h"
#include "reference_picture.h"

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
    const auto has = [&](const std::string &line) {
        for (const std::string &traced : run.trace)
            if (traced == line) return true;
        return false;
    };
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
