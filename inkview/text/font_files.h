// Where the font table's files are read from (font_table.h): the folder
// its Debian package installs each into, or, with a font folder
// (INKVIEW_FONT_DIR), the file of the same name there. Shared by the
// library and the SVG helper, so that both draw with the same files.
// Internal to inkview.
#pragma once

#include <string>
#include <vector>

#include "text/font_table.h"

namespace inkview {

// The path of a table file in font_dir (empty: its package's folder).
std::string font_path(const font_table::FontFile &file, const std::string &font_dir);

// Every file of the table, each once: the device fonts' files, then the
// fallbacks in table order, in font_dir (empty: the packages' folders).
std::vector<std::string> font_files(const std::string &font_dir);

} // namespace inkview
