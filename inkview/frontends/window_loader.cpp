// Finding and loading the window plugin. The installed layout puts it in
// <prefix>/<libdir>/inkview/ beside <prefix>/bin/, so the first place
// looked at is relative to the running program; a program run from the
// build tree finds it where the build put it. The module is never
// unloaded: its code runs until the process ends.
#include "frontends/window.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "device/settings.h"

namespace inkview {

namespace {

std::vector<std::filesystem::path> plugin_places()
{
    std::vector<std::filesystem::path> places;
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
        places.push_back(program.parent_path().parent_path() / INKVIEW_PLUGIN_INSTALL_DIR / INKVIEW_WINDOW_PLUGIN);
    places.push_back(std::filesystem::path(INKVIEW_PLUGIN_BUILD_DIR) / INKVIEW_WINDOW_PLUGIN);
    return places;
}

} // namespace

Window open_window(int width, int height)
{
    void *module = nullptr;
    std::string tried, reason;
    for (const std::filesystem::path &place : plugin_places()) {
        tried += "\n  " + place.string();
        if (!std::filesystem::exists(place)) continue;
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
