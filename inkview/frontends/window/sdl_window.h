// The window plugin's parts, exposed for its tests. Built into the plugin
// module only, never into the library.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontends/window.h"

namespace inkview::window {

// The device key code for an SDL key code: arrows and page keys to the
// scroll codes, Enter to 10, the menu key (or F1) to 23, Escape to 27 and
// printable keys to their character; false for keys that give no event
// (modifiers and the like).
bool device_key_code(int sdl_key, int &code);

// Opens the window; what the plugin's entry point does.
bool open(int width, int height, Window &window, std::string &error);

// What the window shows, read back as grays row by row, for tests; false
// when display is not a window's.
bool shown_pixels(Display &display, std::vector<std::uint8_t> &gray, int &width, int &height);

} // namespace inkview::window
