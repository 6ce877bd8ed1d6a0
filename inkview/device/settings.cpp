/*
 * Turns environment variables into one Settings value, or into a Failure holding the line to
 * print. settings_from_environment() first rejects unknown names, then hands std::getenv to
 * settings_from(), which reads through a Lookup so that the same rules can run on another source
 * of values. Only the screen size and the window switch have their values checked; file and folder
 * names are passed on without being opened.
 */
#include "device/settings.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

#include <pwd.h>
#include <unistd.h>

extern char **environ;

namespace inkview {

namespace {

// A variable newly read in settings_from() must be added here too, or settings_from_environment()
// refuses it as unknown.
constexpr const char *known_variables[] = {"INKVIEW_SCREEN",   "INKVIEW_EVENTS", "INKVIEW_WINDOW",  "INKVIEW_TRACE",
                                           "INKVIEW_SNAPSHOT", "INKVIEW_CONFIG", "INKVIEW_FONT_DIR"};

std::string value_of(const Lookup &lookup, const char *name)
{
    const char *value = lookup(name);
    return value ? value : "";
}

// The user's home folder from HOME, else from the password database; ""
// when neither names an absolute folder. A relative one would be read
// from wherever the program was started.
std::string home_folder(const Lookup &lookup, const UserHome &user_home)
{
    if (std::string home = value_of(lookup, "HOME"); !home.empty() && home.front() == '/') return home;
    // An empty std::function throws when called, hence the test before user_home is used.
    std::string home = user_home ? user_home() : password_database_home();
    return !home.empty() && home.front() == '/' ? home : "";
}

// No home folder known: no configuration at all, rather than one that
// someone left in the current folder.
std::string config_path(const Lookup &lookup, const UserHome &user_home)
{
    // Taken as given, even when relative, unlike the two folders below.
    if (std::string path = value_of(lookup, "INKVIEW_CONFIG"); !path.empty()) return path;
    // XDG asks that a relative XDG_CONFIG_HOME be ignored.
    if (std::string xdg = value_of(lookup, "XDG_CONFIG_HOME"); !xdg.empty() && xdg.front() == '/')
        return xdg + "/inkview/config";
    const std::string home = home_folder(lookup, user_home);
    return home.empty() ? std::string() : home + "/.config/inkview/config";
}

} // namespace

std::string password_database_home()
{
    // The entry lies in storage that later calls may overwrite; the returned string is a copy.
    const passwd *entry = getpwuid(getuid());
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

Result<ScreenSize> parse_screen_size(const char *text)
{
    const Failure not_a_size{"not two sizes of 1 to 16384 joined by 'x'"};
    if (!text) return not_a_size;
    char *end = nullptr;
    const long w = std::strtol(text, &end, 10);
    // For "600x800" the first number stops at 'x' and the second at the end of the text; "600x"
    // and "600x800px" fail.
    if (end == text || *end != 'x') return not_a_size;
    const char *second = end + 1;
    const long h = std::strtol(second, &end, 10);
    if (end == second || *end != '\0') return not_a_size;
    // strtol returns LONG_MAX on overflow, so a number too large for it is refused here as well,
    // and the casts to int below lose nothing.
    if (w < 1 || h < 1 || w > 16384 || h > 16384) return not_a_size;
    // strtol accepts leading blanks and a sign, so "+600x800" and "600x 800" would otherwise get
    // through.
    if (*text == '+' || *text == '-' || *second == '+' || *second == '-' || *text == ' ' || *second == ' ')
        return not_a_size;
    return ScreenSize{static_cast<int>(w), static_cast<int>(h)};
}

Result<Settings> settings_from(const Lookup &lookup, const UserHome &user_home)
{
    Settings settings;
    if (const std::string size = value_of(lookup, "INKVIEW_SCREEN"); !size.empty()) {
        const Result<ScreenSize> parsed = parse_screen_size(size.c_str());
        if (!parsed) return Failure{"inkview: INKVIEW_SCREEN must be WIDTHxHEIGHT, not \"" + size + "\""};
        settings.width = parsed->width;
        settings.height = parsed->height;
    }
    const std::string window = value_of(lookup, "INKVIEW_WINDOW");
    if (!window.empty() && window != "0" && window != "1")
        return Failure{"inkview: INKVIEW_WINDOW must be 1 (a window) or 0 (headless), not \"" + window + "\""};
    settings.window = window == "1";
    settings.events = value_of(lookup, "INKVIEW_EVENTS");
    settings.trace = value_of(lookup, "INKVIEW_TRACE");
    settings.snapshot = value_of(lookup, "INKVIEW_SNAPSHOT");
    settings.config = config_path(lookup, user_home);
    settings.font_dir = value_of(lookup, "INKVIEW_FONT_DIR");
    return settings;
}

Result<Settings> settings_from_environment()
{
    // A misspelt variable would otherwise be silently without effect.
    for (char **entry = environ; entry && *entry; ++entry) {
        const std::string_view variable(*entry);
        if (!variable.starts_with("INKVIEW_")) continue;
        // Without '=' find() gives npos and the whole entry is the name. The comparison is exact,
        // so INKVIEW_SCREN=600x800 is refused by name.
        const std::string_view name = variable.substr(0, variable.find('='));
        bool known = false;
        for (const char *candidate : known_variables) known = known || name == candidate;
        if (!known) return Failure{"inkview: unknown setting " + std::string(name)};
    }
    return settings_from([](const char *name) { return std::getenv(name); });
}

} // namespace inkview
