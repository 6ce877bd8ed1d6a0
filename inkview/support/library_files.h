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
// A file is used only when it and every folder it is reached through
// belong to root or to the user running the program, and none can be
// written by anyone else: code that someone else put there, or could
// replace, is refused, in one line that names the file or folder.
// Internal to inkview.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "support/result.h"

namespace inkview {

struct LibraryFile {
    std::filesystem::path path;    // where it is looked for; empty: nowhere (the program's path is unknown)
    services::Result<void> usable; // why it may not be used, naming what others own or can write
};

// The library's file `name`: where it is and whether it may be used. A
// file that does not exist is no refusal: the caller says it is missing.
LibraryFile library_file(const std::string &name);

// Whether a program run by `user` may run or load `path`: a regular file
// that belongs to root or to user, as does every folder it is reached
// through (links followed), none of them writable by anyone else; else
// what is wrong, naming it. Tests name another user to see their own
// files as someone else's.
services::Result<void> trusted_file(const std::filesystem::path &path, uid_t user = ::geteuid());

// Makes library_file look in `folder` instead of the program's own tree.
// For test programs, which are never installed: they name the build
// tree's folder from their own configuration. Empty: the program's tree.
void look_for_library_files_in(std::filesystem::path folder);

} // namespace inkview
