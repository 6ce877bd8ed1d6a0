// Finding and loading the window plugin, in the library's folder beside the
// program or in the build tree (support/library_files.h). The module is
// never unloaded: its code runs until the process ends.
#include "frontends/window.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "device/settings.h"
#include "support/library_files.h"

namespace inkview {

Window open_window(int width, int height)
{
    void *module = nullptr;
    std::string tried, reason;
    for (const std::filesystem::path &place : library_file_places(INKVIEW_WINDOW_PLUGIN)) {
        tried += "\n  " + place.string();
        std::error_code unreadable;
        if (!std::filesystem::exists(place, unreadable)) continue; // a folder it may not look in holds none
        module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module) break;
        const char *why = dlerror();
        reason = why ? why : "unknown error";
    }
    if (!module)
        throw StartError("inkview: INKVIEW_WINDOW=1 needs the window plugin " + std::string(INKVIEW_WINDOW_PLUGIN) +
                         (reason.empty() ? ", which is not in any of:" + tried +
                                               "\n(the window is built with -DBOOKINFO_WINDOW=ON)"
                                         : ", which does not load: " + reason));
    auto *open = reinterpret_cast<OpenWindow *>(dlsym(module, open_window_symbol));
    if (!open) throw StartError("inkview: the window plugin has no " + std::string(open_window_symbol));
    Window window;
    std::string error;
    if (!open(width, height, window, error)) throw StartError("inkview: cannot open the window: " + error);
    return window;
}

} // namespace inkview
