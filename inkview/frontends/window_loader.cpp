// Finding and loading the window plugin, in the library's folder of the
// program's own tree, when no one else can write it there
// (support/library_files.h). The module is never unloaded: its code runs
// until the process ends.
#include "frontends/window.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "support/library_files.h"

namespace inkview {

Result<Window> open_window(int width, int height)
{
    const std::string needs = "inkview: INKVIEW_WINDOW=1 needs the window plugin " + std::string(INKVIEW_WINDOW_PLUGIN);
    const LibraryFile file = library_file(INKVIEW_WINDOW_PLUGIN);
    if (file.path.empty()) return Failure{needs + ", which has no place: the program's own path cannot be read"};
    if (!file.usable) return Failure{needs + ", which " + file.usable.reason()};
    std::error_code unreadable;
    if (!std::filesystem::exists(file.path, unreadable)) // a folder it may not look in holds none
        return Failure{needs + ", which is not in " + file.path.string() +
                       "\n(the window is built with -DBOOKINFO_WINDOW=ON)"};
    void *module = dlopen(file.path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char *why = dlerror();
        return Failure{needs + ", which does not load: " + (why ? why : "unknown error")};
    }
    auto *open = reinterpret_cast<OpenWindow *>(dlsym(module, open_window_symbol));
    if (!open) return Failure{"inkview: the window plugin has no " + std::string(open_window_symbol)};
    Window window;
    std::string error;
    if (!open(width, height, window, error)) return Failure{"inkview: cannot open the window: " + error};
    return window;
}

} // namespace inkview
