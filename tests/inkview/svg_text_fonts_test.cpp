// Text in an SVG cover is drawn with the font table's files alone: the
// helper gives the same pixels with a home folder whose fonts and font
// configuration claim every family an SVG can name, and the device's font
// folder (INKVIEW_FONT_DIR) is what draws the text, whether the helper is
// run by hand or by the library.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "inkview_run.h"
#include "reference_picture.h"
#include "temp_folder.h"
#include "device/device.h"
#include "device/settings.h"
#include "services/pictures/images.h"
#include "text/fonts.h"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t width = 320, height = 300;
constexpr int line_height = 50;

// A cover that is only text: the generic families, the names of faces
// that the table has and that the planted home offers in their place, a
// family that no face has, and no family at all; one line each.
const char *const families[] = {"serif", "sans-serif", "DejaVu Sans", "Liberation Serif", "Nonesuch Grotesk", ""};

std::string text_cover()
{
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="320" height="300">)";
    int baseline = 40;
    for (const std::string family : families) {
        svg += R"(<text x="8" y=")" + std::to_string(baseline) + R"(" font-size="32")" +
               (family.empty() ? std::string() : R"( font-family=")" + family + R"(")") + ">Hamburgefonts</text>";
        baseline += line_height;
    }
    return svg + "</svg>";
}

// The helper's pixels for the cover, run with the given variables.
std::vector<std::uint8_t> render(const std::vector<std::pair<std::string, std::string>> &variables)
{
    inkview_test::RunRequest request(INKVIEW_SVG_RENDER, {std::to_string(width), std::to_string(height)});
    request.environment = variables;
    request.input = text_cover();
    const auto run = inkview_test::run_program(request);
    EXPECT_EQ(run.status, 0) << run.errors;
    if (run.output.size() != 8 + width * height) {
        ADD_FAILURE() << "an answer of " << run.output.size() << " bytes";
        return {};
    }
    std::uint32_t header[2];
    std::memcpy(header, run.output.data(), sizeof header);
    EXPECT_EQ(header[0], width);
    EXPECT_EQ(header[1], height);
    return {run.output.begin() + 8, run.output.end()};
}

// Each line of the cover has ink: text that is not drawn at all would
// compare equal everywhere.
void expect_every_line_drawn(const std::vector<std::uint8_t> &pixels)
{
    ASSERT_EQ(pixels.size(), width * height);
    for (std::size_t line = 0; line < std::size(families); ++line) {
        std::size_t dark = 0;
        for (std::size_t y = line * line_height; y < (line + 1) * line_height; ++y)
            for (std::size_t x = 0; x < width; ++x) dark += pixels[y * width + x] < 128;
        EXPECT_GT(dark, 200u) << "the line in \"" << families[line] << "\"";
    }
}

std::size_t differing(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b)
{
    std::size_t count = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

// A font folder with every file of the table, each a link to `instead`
// when given, else to the table's own file.
void fill_font_dir(const fs::path &dir, const fs::path &instead = {})
{
    for (const std::string &file : inkview::font_files({}))
        fs::create_symlink(instead.empty() ? fs::path(file) : instead, dir / fs::path(file).filename());
}

// The bold Thai face, whose Latin letters look like none of the faces
// that the cover's families name.
fs::path other_face()
{
    for (const std::string &file : inkview::font_files({}))
        if (fs::path(file).filename() == "Loma-Bold.otf") return file;
    throw std::runtime_error("the font table has no Loma-Bold.otf");
}

TEST(SvgTextFonts, TheHomeFoldersFontsAndConfigurationDoNotReachTheText)
{
    const std::vector<std::uint8_t> normal = render({});
    expect_every_line_drawn(normal);
    const fixtures::TempFolder home("planted-home");
    const std::vector<std::uint8_t> planted = render(inkview_test::plant_home(home.path()));
    EXPECT_EQ(differing(normal, planted), 0u) << "pixels differ with the planted home";
}

TEST(SvgTextFonts, TheDevicesFontFolderDrawsTheText)
{
    const std::vector<std::uint8_t> normal = render({});
    const fixtures::TempFolder copy("font-dir");
    fill_font_dir(copy.path());
    EXPECT_EQ(differing(render({{"INKVIEW_FONT_DIR", copy.path().string()}}), normal), 0u)
        << "a copy of the table draws other pixels";

    const fixtures::TempFolder replaced("font-dir");
    fill_font_dir(replaced.path(), other_face());
    const std::vector<std::uint8_t> other = render({{"INKVIEW_FONT_DIR", replaced.path().string()}});
    expect_every_line_drawn(other);
    EXPECT_GT(differing(other, normal), 1000u) << "the folder's files did not draw the text";

    // The device hands its folder to the services, and they to the helper
    // they start, which gets no other variable.
    inkview::Settings settings;
    settings.font_dir = replaced.path().string();
    const auto device = inkview::Device::from_settings(settings, inkview::Device::Ending::record);
    ASSERT_TRUE(device) << device.reason();
    const std::string cover = text_cover();
    const auto image = inkview::services::render_svg_cover(
        {reinterpret_cast<const std::uint8_t *>(cover.data()), cover.size()}, {width, height},
        inkview::services::Deadline(inkview::services::cover_lookup_time), (**device).services().font_dir);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(differing(image->pixels, other), 0u) << "the library's helper did not draw with the device's folder";
}

} // namespace
