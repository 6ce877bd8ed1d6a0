// Where the library's own files are looked for (see library_files.h).
#include "support/library_files.h"

#include <system_error>

namespace inkview {

std::vector<std::filesystem::path> library_file_places(const std::string &name)
{
    std::vector<std::filesystem::path> places;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) places.push_back(program.parent_path().parent_path() / INKVIEW_PLUGIN_INSTALL_DIR / name);
    places.push_back(std::filesystem::path(INKVIEW_PLUGIN_BUILD_DIR) / name);
    return places;
}

} // namespace inkview
