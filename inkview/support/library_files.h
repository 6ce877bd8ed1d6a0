// The files that the library keeps beside itself rather than in the
// program: the window plugin and the SVG rendering helper. The installed
// layout puts them in <prefix>/<libdir>/inkview/ beside <prefix>/bin/, so
// the first place looked at is relative to the running program; a program
// run from the build tree finds them where the build put them. Internal to
// inkview.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace inkview {

// The places where the library's file `name` may be, first to last.
std::vector<std::filesystem::path> library_file_places(const std::string &name);

} // namespace inkview
