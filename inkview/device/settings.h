// The device's settings, all of them from INKVIEW_* environment variables,
// read in this one place before the device is built. Internal to inkview.
//
//   INKVIEW_SCREEN=WxH      screen size (600x800)
//   INKVIEW_EVENTS=FILE     event script, "-" for standard input
//   INKVIEW_WINDOW=1        show the display in a window (0: headless)
//   INKVIEW_TRACE=FILE      the call trace
//   INKVIEW_SNAPSHOT=FILE   the display as PNG when the program ends
//   INKVIEW_CONFIG=FILE     the device configuration, else
//                           $XDG_CONFIG_HOME/inkview/config, else
//                           ~/.config/inkview/config (HOME, else the
//                           password database); none when no absolute
//                           home folder is known
//   INKVIEW_FONT_DIR=DIR    the font table's files read from DIR instead
//                           of their Debian packages' folders
#pragma once

#include <functional>
#include <string>

#include "support/result.h"

namespace inkview {

struct Settings {
    int width = 600;
    int height = 800;
    std::string events; // empty: no script
    bool window = false;
    std::string trace;    // empty: no trace
    std::string snapshot; // empty: no final snapshot
    std::string config;
    std::string font_dir; // empty: the Debian packages' folders
};

// A variable's value, or null when it is not set (std::getenv).
using Lookup = std::function<const char *(const char *name)>;

// The user's home folder as the password database has it, "" when it has
// no entry.
std::string password_database_home();
using UserHome = std::function<std::string()>;

// The settings from the variables that lookup gives, the home folder from
// HOME else from user_home (none: password_database_home); a bad value
// fails with the line the program says before it exits with status 2. An
// empty value counts as unset.
Result<Settings> settings_from(const Lookup &lookup, const UserHome &user_home = {});

// The settings of this process: settings_from(std::getenv), and every
// INKVIEW_ variable of the environment must be one of those above.
Result<Settings> settings_from_environment();

struct ScreenSize {
    int width = 0;
    int height = 0;
};

// The screen's size from INKVIEW_SCREEN's text ("600x800"): two positive
// sizes up to 16384 joined by 'x'.
Result<ScreenSize> parse_screen_size(const char *text);

} // namespace inkview
