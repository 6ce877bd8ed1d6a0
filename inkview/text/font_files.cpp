/*
 * Turns the font table's rows into file paths, one folder choice applying to the whole list.
 */
#include "text/font_files.h"

#include <algorithm>

namespace inkview {

std::string font_path(const font_table::FontFile &file, const std::string &font_dir)
{
    return (font_dir.empty() ? std::string(file.folder) : font_dir) + "/" + file.name;
}

std::vector<std::string> font_files(const std::string &font_dir)
{
    std::vector<std::string> files;
    const auto add = [&](const font_table::FontFile &file) {
        std::string path = font_path(file, font_dir);
        // DejaVuSans.ttf, named by two device fonts and a fallback row, keeps only its first
        // place.
        if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(std::move(path));
    };
    for (const font_table::DeviceFont &font : font_table::device_fonts) add(font.file);
    // missing_glyph_face and emoji_face need no add: fallback rows name both files.
    for (const font_table::FallbackFace &fallback : font_table::fallback_faces) add(fallback.file);
    return files;
}

} // namespace inkview
