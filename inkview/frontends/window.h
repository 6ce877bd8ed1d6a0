// The window back end: the display in an SDL2 window, mouse and keys as
// input. It lives in a plugin module, inkview_window.so, built beside the
// library when BOOKINFO_WINDOW is on and loaded only when a window is asked
// for, so that a headless run maps none of SDL's libraries (video, audio,
// X11, Wayland). Internal to inkview.
#pragma once

#include <memory>
#include <string>

#include "display/display.h"
#include "input/input_source.h"
#include "support/result.h"

namespace inkview {

// One open window: what it shows and what a person does in it.
struct Window {
    std::unique_ptr<Display> display;
    std::unique_ptr<InputSource> input;
};

// The plugin's entry point, exported with C linkage under this name: opens
// a window for a width x height display, or says why it cannot.
using OpenWindow = bool(int width, int height, Window &window, std::string &error) noexcept;
inline constexpr const char *open_window_symbol = "inkview_open_window";

// Loads the plugin (from the installed library folder beside the program,
// else from the build tree) and opens the window; fails with the line the
// program says when either cannot be done.
Result<Window> open_window(int width, int height);

} // namespace inkview
