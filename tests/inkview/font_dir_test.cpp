// INKVIEW_FONT_DIR: the font table's files are read from a folder of one's
// own, by their names, and a file missing there stops the device, named,
// before any event.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/device.h"
#include "inkview_run.h"
#include "reference_picture.h"
#include "temp_folder.h"
#include "text/font_table.h"
#include "text/fonts.h"

namespace {

namespace fs = std::filesystem;

// The table's files by name, where their packages install them.
std::map<std::string, fs::path> installed_fonts()
{
    std::map<std::string, fs::path> files;
    for (const std::string &file : inkview::font_files({})) files[fs::path(file).filename().string()] = file;
    return files;
}

// Links in dir to every file of the table but those left out, and to
// other files for the names replaced.
void fill_font_dir(const fs::path &dir, const std::vector<std::string> &left_out,
                   const std::map<std::string, fs::path> &replaced = {})
{
    for (const auto &[name, path] : installed_fonts()) {
        if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) continue;
        const auto other = replaced.find(name);
        fs::create_symlink(other == replaced.end() ? path : other->second, dir / name);
    }
}

inkview_test::RunResult run_picture(const fs::path &dir)
{
    return inkview_test::run_program({INKVIEW_PROBE, {"picture"}, "", false, {{"INKVIEW_FONT_DIR", dir.string()}}});
}

TEST(FontDir, ACopyOfTheTableDrawsTheReferencePicture)
{
    const fixtures::TempFolder dir("font-dir");
    fill_font_dir(dir.path(), {});
    const auto run = run_picture(dir.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    const fs::path references(INKVIEW_REFERENCE_DIR);
    EXPECT_EQ(inkview_test::compare_with_reference(run.snapshot, references / "probe_picture.png",
                                                   references / "probe_picture.fonts", "font_dir_picture.actual"),
              "");
}

// Menuetscript's file replaced by a Thai face: the picture changes where
// the probe writes in Menuetscript ("Élan vital" in 10, 520, 580 x 80) and
// nowhere else.
TEST(FontDir, TheFilesAreReadFromTheFolder)
{
    const std::string script_file = fs::path(inkview::device().fonts().file_of("Menuetscript")).filename().string();
    const std::map<std::string, fs::path> installed = installed_fonts();
    ASSERT_EQ(installed.count("Loma-Bold.otf"), 1u);
    const fixtures::TempFolder dir("font-dir");
    fill_font_dir(dir.path(), {}, {{script_file, installed.at("Loma-Bold.otf")}});
    const auto run = run_picture(dir.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    inkview_test::GrayImage reference;
    ASSERT_TRUE(inkview_test::read_gray_png(fs::path(INKVIEW_REFERENCE_DIR) / "probe_picture.png", reference));
    ASSERT_EQ(run.snapshot.width, reference.width);
    ASSERT_EQ(run.snapshot.height, reference.height);
    int inside = 0, outside = 0;
    for (int y = 0; y < reference.height; ++y)
        for (int x = 0; x < reference.width; ++x)
            if (run.snapshot.at(x, y) != reference.at(x, y)) ++(y >= 520 && y < 600 ? inside : outside);
    EXPECT_GT(inside, 0) << "the title is drawn with the folder's file";
    EXPECT_EQ(outside, 0);
}

TEST(FontDir, AMissingFileStopsTheDeviceNamingIt)
{
    const std::vector<std::string> files = inkview::font_files({});
    ASSERT_GE(files.size(), 2u);
    const std::string first = fs::path(files.front()).filename().string();
    const std::string last = fs::path(files.back()).filename().string();
    struct Row {
        const char *name;
        std::vector<std::string> left_out; // all, when it holds "*"
        std::string folder;                // under the test's folder
        std::string named;                 // the file the error names
        bool folder_in_its_place = false;
    };
    const Row rows[] = {
        {"empty_folder", {"*"}, "fonts", first},
        {"only_the_last_fallback_missing", {last}, "fonts", last},
        {"no_such_folder", {"*"}, "not-there", first},
        {"a_folder_in_the_place_of_a_file", {last}, "fonts", last, true},
    };
    for (const Row &row : rows) {
        const fixtures::TempFolder scratch("font-dir");
        fs::create_directory(scratch.path() / "fonts");
        if (row.left_out != std::vector<std::string>{"*"}) fill_font_dir(scratch.path() / "fonts", row.left_out);
        if (row.folder_in_its_place) fs::create_directory(scratch.path() / "fonts" / row.named);
        const fs::path dir = scratch.path() / row.folder;
        const auto run = run_picture(dir);
        EXPECT_EQ(run.status, 2) << row.name;
        EXPECT_EQ(run.errors,
                  "inkview: INKVIEW_FONT_DIR has no font file " + row.named + " (" + (dir / row.named).string() + ")\n")
            << row.name;
        EXPECT_EQ(run.output, "") << row.name << ": no event was delivered";
        EXPECT_FALSE(run.snapshot_written) << row.name;
    }
}

// Every file of the table comes from a package that tools/install-deps
// installs, so that a machine set up by it has them all.
TEST(FontTable, EachFileComesFromAPackageThatInstallDepsInstalls)
{
    std::ifstream script(fs::path(BOOKINFO_SOURCE_DIR) / "tools/install-deps");
    std::ostringstream text;
    text << script.rdbuf();
    const std::string whole = text.str();
    const std::size_t begin = whole.find("\nPACKAGES=\"");
    ASSERT_NE(begin, std::string::npos) << "tools/install-deps lists its packages in PACKAGES";
    const std::size_t end = whole.find('"', begin + 11);
    ASSERT_NE(end, std::string::npos);
    std::set<std::string> packages;
    std::istringstream words(whole.substr(begin + 11, end - begin - 11));
    for (std::string word; words >> word;) packages.insert(word);
    ASSERT_EQ(packages.count("fonts-liberation2"), 1u) << "installed so that the tests prove it changes nothing";

    std::vector<inkview::font_table::FontFile> files;
    for (const auto &font : inkview::font_table::device_fonts) files.push_back(font.file);
    for (const auto &fallback : inkview::font_table::fallback_faces) files.push_back(fallback.file);
    for (const auto &file : files) {
        EXPECT_EQ(packages.count(file.package), 1u) << file.name << " from " << file.package;
        EXPECT_EQ(std::string(file.folder).rfind("/usr/share/fonts/", 0), 0u) << file.name << " in " << file.folder;
    }
}

} // namespace
