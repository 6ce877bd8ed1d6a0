// The device's fonts are its own: with a home folder whose .fonts/ and
// fontconfig settings offer other faces under the device's family names,
// the sample book's pages (the README's pictures, which tools/demo and
// samples/make-pages draw) and the library's probe picture are still their
// references, pixel for pixel.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "inkview_run.h"
#include "reference_picture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(PinnedFonts, TheSamplePagesIgnoreTheFontsOfTheHomeFolder)
{
    struct Row {
        const char *language;
        const char *reference;
    };
    for (const Row &row : {Row{"en", "page-en"}, Row{"fr", "page-fr"}}) {
        const fixtures::TempFolder home("planted-home");
        auto variables = inkview_test::plant_home(home.path());
        const fs::path config = home.path() / "device.conf";
        std::ofstream(config) << "language = " << row.language << "\nfiletype.epub = Reader,Other Reader\n";
        variables.emplace_back("INKVIEW_CONFIG", config.string());
        const fs::path samples = fs::path(BOOKINFO_SOURCE_DIR) / "samples";
        const auto run =
            inkview_test::run_program({BOOKINFO_PROGRAM, {(samples / "sample.epub").string()}, "", false, variables});
        ASSERT_EQ(run.status, 0) << row.language << ": " << run.errors;
        ASSERT_TRUE(run.snapshot_written) << row.language;
        EXPECT_EQ(inkview_test::compare_with_reference(run.snapshot, samples / (std::string(row.reference) + ".png"),
                                                       samples / "page.fonts", std::string(row.reference) + ".actual"),
                  "")
            << row.language;
    }
}

TEST(PinnedFonts, TheProbePictureIgnoresTheFontsOfTheHomeFolder)
{
    const fixtures::TempFolder home("planted-home");
    const auto run =
        inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "", false, inkview_test::plant_home(home.path())});
    ASSERT_EQ(run.status, 0) << run.errors;
    const fs::path references = fs::path(BOOKINFO_SOURCE_DIR) / "tests/data/inkview";
    EXPECT_EQ(inkview_test::compare_with_reference(run.snapshot, references / "probe_picture.png",
                                                   references / "probe_picture.fonts", "planted_probe_picture.actual"),
              "");
}

} // namespace
