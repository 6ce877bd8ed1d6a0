// Reviewed reference pictures and what they were drawn with. Beside each
// reference lies a text file of the text libraries' versions and of every
// font file of the library's table with its checksum:
//
//   FreeType 2.12.1
//   HarfBuzz 6.0.0
//   DancingScript-Regular.otf 1a2b3c4d 80528
//   ...                       (name, CRC-32 in hex, size in bytes)
//
// A picture that differs from its reference is written beside the build,
// with the current text of that file, and the failure says first whether
// the fonts differ (naming what changed), then how many pixels do.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "inkview_run.h"

namespace inkview_test {

// What draws text in this build, in the form above: FreeType's and
// HarfBuzz's versions, then the table's files in table order.
std::string font_stamp();

// The lines of two stamps that differ, named: "FreeType 2.13.2 (the
// reference has 2.12.1)", "DejaVuSans.ttf changed", "Symbola.ttf is new",
// "Loma.otf is gone"; empty when they agree.
std::vector<std::string> stamp_differences(const std::string &reference, const std::string &current);

// Compares a picture with the reference PNG whose stamp is at stamp_file;
// empty when every pixel is the same, else the failure to report. On a
// mismatch the picture is written to actual_name.png and the current stamp
// to actual_name.fonts in the working folder.
std::string compare_with_reference(const GrayImage &picture, const std::filesystem::path &reference,
                                   const std::filesystem::path &stamp_file, const std::string &actual_name);

// A home folder that offers other faces under the device's family names,
// through both of the places fontconfig reads for a user: a font of the
// table copied into .fonts/, renamed at scan time to every device family
// name, and a .config/fontconfig/fonts.conf that puts a family first for
// every request. Gives the variables that make a child use it.
std::vector<std::pair<std::string, std::string>> plant_home(const std::filesystem::path &home);

} // namespace inkview_test
