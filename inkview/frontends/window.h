// The window front-end's translation of keyboard keys to the device's key
// codes. Internal to inkview.
#pragma once

namespace inkview {

// The device key code for an SDL key code: arrows and page keys to the
// scroll codes, Enter to 10, the menu key (or F1) to 23, Escape to 27 and
// printable keys to their character; false for keys that give no event
// (modifiers and the like).
bool device_key_code(int sdl_key, int &code);

} // namespace inkview
