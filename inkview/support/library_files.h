// The files that the library keeps beside itself rather than in the
// program: the window plugin and the SVG rendering helper. The installed
// layout puts them in <prefix>/<libdir>/inkview/ beside <prefix>/bin/; a
// program looks for them there, in its own tree found from /proc/self/exe,
// and nowhere else: no path, variable or file outside that tree can make
// it run other code. The build tree has the same layout (<libdir>/inkview/
// beside bookinfo/), so a program run from it finds the build's files by
// the same rule; test programs, which lie deeper, name the build's folder
// themselves (look_for_library_files_in).
//
// A file is used only when neither it nor any folder it is reached
// through can be written by anyone but its owner and root: code that
// someone else could have put there is refused, in one line that names
// the file or folder. Internal to inkview.
#pragma once

#include <filesystem>
#include <string>

namespace inkview {

struct LibraryFile {
    std::filesystem::path path; // where it is looked for; empty: nowhere (the program's path is unknown)
    std::string refusal;        // why it is not used, naming what others can write; "" when it may be
};

// The library's file `name`: where it is and whether it may be used. A
// file that does not exist is no refusal: the caller says it is missing.
LibraryFile library_file(const std::string &name);

// Why a program may not run or load `path`: "" when it is a regular file
// that no one but its owner and root can write, nor any folder it is
// reached through (links followed); else what is wrong, naming it.
std::string untrusted_reason(const std::filesystem::path &path);

// Makes library_file look in `folder` instead of the program's own tree.
// For test programs, which are never installed: they name the build
// tree's folder from their own configuration. Empty: the program's tree.
void look_for_library_files_in(std::filesystem::path folder);

} // namespace inkview
