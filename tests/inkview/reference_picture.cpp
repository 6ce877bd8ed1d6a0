// Reference pictures, their font stamps and the planted home folder.
#include "reference_picture.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "text/fonts.h"

namespace inkview_test {

namespace {

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, the
// same as an empty file, so the caller checks that it exists first.
std::string read_text(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// "1a2b3c4d 80528": the CRC-32 and size of a file, or "missing".
std::string checksum_of(const std::filesystem::path &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return "missing";
    // With a null buffer crc32 returns its starting value, which each block's call then carries on
    // from.
    uLong crc = crc32(0L, Z_NULL, 0);
    unsigned long long size = 0;
    std::vector<char> block(1 << 16);
    // The last block is usually short: read() then fails, but gcount() still tells how many bytes
    // came. A file of 100000 bytes gives 65536, then 34464, then 0, which ends the loop. Testing
    // read() alone would lose the tail.
    while (file.read(block.data(), static_cast<std::streamsize>(block.size())) || file.gcount() > 0) {
        const auto got = static_cast<uInt>(file.gcount());
        crc = crc32(crc, reinterpret_cast<const Bytef *>(block.data()), got);
        size += got;
    }
    // The longest text is 8 hex digits, a space, 20 digits and the closing zero: 30 bytes.
    char text[48];
    std::snprintf(text, sizeof text, "%08lx %llu", static_cast<unsigned long>(crc), size);
    return text;
}

// A stamp's lines by their first word (a library or a file name), with
// the rest; '#' lines are comments. The names keep their order.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string &stamp)
{
    std::vector<std::pair<std::string, std::string>> entries;
    std::istringstream lines(stamp);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line.front() == '#') continue;
        const std::size_t space = line.find(' ');
        // A line without a space becomes a name with an empty value.
        entries.emplace_back(line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1));
    }
    return entries;
}

// Tells whose values are versions, worth printing in a report, from the font files, whose
// checksums would tell a reader little.
bool is_library(const std::string &name) { return name == "FreeType" || name == "HarfBuzz"; }

} // namespace

// The library lines come first, then one line per font file: name, CRC-32, size. entries_of splits
// such lines again at their first space. A listed file that can't be opened stays in the stamp as
// "missing", so its loss shows up as a change.
std::string font_stamp()
{
    std::string stamp = inkview::text_library_versions();
    for (const std::string &file : inkview::font_files({})) {
        const std::filesystem::path path(file);
        stamp += path.filename().string() + " " + checksum_of(path) + "\n";
    }
    return stamp;
}

// Lines are matched by name, so a mere change of order is no difference. New and changed entries
// come in the current stamp's order, then those that are gone in the reference's; an empty list
// means that the stamps agree.
std::vector<std::string> stamp_differences(const std::string &reference, const std::string &current)
{
    const auto was = entries_of(reference), now = entries_of(current);
    // The vectors keep the order for the report, the maps serve the lookups. Of two lines with the
    // same name a map keeps the first.
    const std::map<std::string, std::string> was_by_name(was.begin(), was.end()), now_by_name(now.begin(), now.end());
    std::vector<std::string> differences;
    for (const auto &[name, value] : now) {
        const auto found = was_by_name.find(name);
        if (found == was_by_name.end())
            differences.push_back(name + (is_library(name) ? " " + value : "") + " is new");
        else if (found->second != value)
            differences.push_back(is_library(name) ? name + " " + value + " (the reference has " + found->second + ")"
                                                   : name + " changed");
    }
    for (const auto &[name, value] : was)
        if (now_by_name.count(name) == 0) differences.push_back(name + " is gone");
    return differences;
}

// An empty string means that the pictures are equal. Otherwise the text says what differs, and the
// picture and its stamp are left in the current directory under the actual name, to look at or to
// compare with the reference.
std::string compare_with_reference(const GrayImage &picture, const std::filesystem::path &reference,
                                   const std::filesystem::path &stamp_file, const std::string &actual_name)
{
    const std::filesystem::path actual = std::filesystem::current_path() / (actual_name + ".png");
    const std::filesystem::path actual_stamp = std::filesystem::current_path() / (actual_name + ".fonts");
    GrayImage expected;
    const bool readable = read_gray_png(reference, expected);
    // Counts unequal pixels; -1 stands for a reference that can't be read or has another size. The
    // sizes are compared before the loop, because it uses one index for both pixel arrays.
    long long differing = 0;
    if (readable && expected.width == picture.width && expected.height == picture.height)
        for (std::size_t i = 0; i < expected.pixels.size(); ++i) differing += expected.pixels[i] != picture.pixels[i];
    else
        differing = -1;
    // Equal pixels are enough, whatever the fonts. Returning here also spares the checksums of
    // every font file and writes nothing.
    if (differing == 0) return {};

    const std::string stamp = font_stamp();
    write_gray_png(actual, picture);
    // The temporary stream is closed at the end of this statement, so the stamp is on disk before
    // the report names it.
    std::ofstream(actual_stamp, std::ios::binary) << stamp;
    const std::string written =
        "; the actual picture is at " + actual.string() + ", what drew it at " + actual_stamp.string();
    if (!readable) return "no reference at " + reference.string() + written;
    std::string report;
    // Font changes go in front of the pixel result, as they may explain it. If the stamps agree,
    // the report stays empty and only the picture's difference is told.
    if (!std::filesystem::exists(stamp_file)) {
        report = "the fonts the reference was drawn with are not known: no " + stamp_file.string() + "; ";
    } else if (const auto differences = stamp_differences(read_text(stamp_file), stamp); !differences.empty()) {
        report = "the fonts differ from those of " + stamp_file.string() + ":";
        for (const std::string &difference : differences) report += " " + difference + ";";
        report += " ";
    }
    // An unreadable reference has already returned, so a negative count can only mean different
    // sizes here.
    if (differing < 0)
        return report + "the picture is " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
               ", the reference " + reference.string() + " " + std::to_string(expected.width) + "x" +
               std::to_string(expected.height) + written;
    return report + std::to_string(differing) + " pixels differ from " + reference.string() + written;
}

// Fills the folder and returns the variables that make a process use it; the caller has to set
// them, as this process's environment is not changed. The folder must not hold a planted font yet,
// because copy_file throws when its target exists.
std::vector<std::pair<std::string, std::string>> plant_home(const std::filesystem::path &home)
{
    // A bold Thai face: its Latin letters look like none of the device
    // fonts, so a page drawn with it differs wherever it was used.
    const std::vector<std::string> files = inkview::font_files({});
    const auto planted = std::find_if(files.begin(), files.end(), [](const std::string &file) {
        return std::filesystem::path(file).filename() == "Loma-Bold.otf";
    });
    // Going on without the font would leave nothing planted, and a test of its effect would prove
    // nothing.
    if (planted == files.end()) throw std::runtime_error("the font table has no Loma-Bold.otf to plant");
    std::filesystem::create_directories(home / ".fonts");
    std::filesystem::create_directories(home / ".config/fontconfig");
    std::filesystem::copy_file(*planted, home / ".fonts/Planted.otf");
    // The scan rule gives any font under a .fonts folder the names of the device's families in
    // place of its own. The pattern rule puts Liberation Serif, now one of those names, first in
    // every request. Text drawn through fontconfig with this file can thus end up in the planted
    // face.
    std::ofstream(home / ".config/fontconfig/fonts.conf") << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="scan">
    <test name="file" compare="contains"><string>/.fonts/</string></test>
    <edit name="family" mode="assign_replace">
      <string>LiberationSerif</string><string>Liberation Serif</string>
      <string>Menuetscript</string><string>Dancing Script</string>
      <string>DroidSans</string><string>Droid Sans</string>
      <string>DejaVuSans</string><string>DejaVu Sans</string><string>DejaVu Serif</string>
    </edit>
  </match>
  <match target="pattern">
    <edit name="family" mode="prepend_first" binding="strong"><string>Liberation Serif</string></edit>
  </match>
</fontconfig>
)";
    // The XDG variables are set along with HOME because they take precedence over it: an inherited
    // XDG_CONFIG_HOME would lead fontconfig past the planted file.
    return {{"HOME", home.string()},
            {"XDG_CONFIG_HOME", (home / ".config").string()},
            {"XDG_DATA_HOME", (home / ".local/share").string()},
            {"XDG_CACHE_HOME", (home / ".cache").string()}};
}

} // namespace inkview_test
