// The device's settings: every INKVIEW_ variable read in one place, the
// configuration file's place, and the errors that stop the device before
// the program starts.
#include <cstdlib>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "device/settings.h"

namespace {

using Variables = std::map<std::string, std::string>;

// The home folder that the password database gives is the test's own, so
// that no setting depends on the user who runs the tests.
inkview::Result<inkview::Settings> result_of(const Variables &variables, const std::string &database_home = "/home/pw")
{
    // Both lambdas capture the parameters by reference, so they are usable only while this call
    // runs. Tests can therefore choose every variable and the database's home without touching the
    // process environment.
    return inkview::settings_from(
        [&](const char *name) -> const char * {
            // A variable absent from the map comes back as a null pointer, as getenv does, while
            // one set to "" comes back as an empty string, so rows can test the two cases apart.
            // The pointer leads into the caller's map, which outlives the call.
            const auto found = variables.find(name);
            return found == variables.end() ? nullptr : found->second.c_str();
        },
        [&] { return database_home; });
}

inkview::Settings settings_of(const Variables &variables, const std::string &database_home = "/home/pw")
{
    const auto settings = result_of(variables, database_home);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. A refusal is recorded with its reason, and the default Settings returned
    // below let the caller's comparisons go on.
    EXPECT_TRUE(settings) << settings.reason();
    return settings ? *settings : inkview::Settings{};
}

TEST(Settings, DefaultsWithoutVariables)
{
    // HOME is given because the configuration path is built from it; without it the expected path
    // would start with /home/pw.
    const inkview::Settings settings = settings_of({{"HOME", "/home/me"}});
    EXPECT_EQ(settings.width, 600);
    EXPECT_EQ(settings.height, 800);
    EXPECT_FALSE(settings.window);
    EXPECT_EQ(settings.events, "");
    EXPECT_EQ(settings.trace, "");
    EXPECT_EQ(settings.snapshot, "");
    EXPECT_EQ(settings.config, "/home/me/.config/inkview/config");
    EXPECT_EQ(settings.font_dir, "");
}

TEST(Settings, EveryVariable)
{
    const inkview::Settings settings = settings_of({{"INKVIEW_SCREEN", "1072x1448"},
                                                    {"INKVIEW_EVENTS", "-"},
                                                    {"INKVIEW_WINDOW", "1"},
                                                    {"INKVIEW_TRACE", "t.txt"},
                                                    {"INKVIEW_SNAPSHOT", "s.png"},
                                                    {"INKVIEW_CONFIG", "c"},
                                                    {"INKVIEW_FONT_DIR", "/media/fonts"}});
    EXPECT_EQ(settings.width, 1072);
    EXPECT_EQ(settings.height, 1448);
    EXPECT_EQ(settings.events, "-");
    EXPECT_TRUE(settings.window);
    EXPECT_EQ(settings.trace, "t.txt");
    EXPECT_EQ(settings.snapshot, "s.png");
    EXPECT_EQ(settings.config, "c");
    EXPECT_EQ(settings.font_dir, "/media/fonts");
    // "0" and the empty string both mean no window; a word such as "yes" is refused instead, as
    // BadValuesStopTheDevice checks.
    EXPECT_FALSE(settings_of({{"INKVIEW_WINDOW", "0"}}).window);
    EXPECT_FALSE(settings_of({{"INKVIEW_WINDOW", ""}}).window);
}

TEST(Settings, ConfigurationFileFollowsTheEnvironment)
{
    struct Row {
        const char *name;
        Variables variables;
        std::string expected;
        // Rows that leave this out get an absolute home from the database; a row ending in "" has
        // no home there at all.
        std::string database_home = "/home/pw";
    };
    // The rows run from the strongest source to the weakest. For example, with HOME="." the
    // relative path is passed over and the database's /home/pw gives
    // /home/pw/.config/inkview/config; with HOME="me" and an empty database home nothing is left,
    // so the path is empty.
    const Row rows[] = {
        {"INKVIEW_CONFIG first",
         {{"INKVIEW_CONFIG", "/etc/ink.conf"}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/me"}},
         "/etc/ink.conf"},
        {"XDG_CONFIG_HOME next", {{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/me"}}, "/xdg/inkview/config"},
        {"empty INKVIEW_CONFIG is unset",
         {{"INKVIEW_CONFIG", ""}, {"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/me"}},
         "/xdg/inkview/config"},
        {"HOME last", {{"HOME", "/home/me"}}, "/home/me/.config/inkview/config"},
        {"relative XDG_CONFIG_HOME ignored",
         {{"XDG_CONFIG_HOME", "rel/xdg"}, {"HOME", "/home/me"}},
         "/home/me/.config/inkview/config"},
        {"no HOME: the password database", {}, "/home/pw/.config/inkview/config"},
        {"relative HOME ignored", {{"HOME", "."}}, "/home/pw/.config/inkview/config"},
        // Never the current folder's ./.config/inkview/config.
        {"no home folder known: no configuration", {}, "", ""},
        {"relative HOME and no database entry", {{"HOME", "me"}}, "", ""},
        {"a relative home in the database", {}, "", "home/pw"},
        {"INKVIEW_CONFIG needs no home", {{"INKVIEW_CONFIG", "/etc/ink.conf"}}, "/etc/ink.conf", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(settings_of(row.variables, row.database_home).config, row.expected) << row.name;
}

TEST(Settings, BadValuesStopTheDevice)
{
    struct Row {
        const char *name;
        Variables variables;
        const char *message;
    };
    // "20000x10" has the right form but too great a width, and gets the same message as "big",
    // which has no size in it.
    const Row rows[] = {
        {"screen_not_a_size", {{"INKVIEW_SCREEN", "big"}}, "inkview: INKVIEW_SCREEN must be WIDTHxHEIGHT, not \"big\""},
        {"screen_too_large",
         {{"INKVIEW_SCREEN", "20000x10"}},
         "inkview: INKVIEW_SCREEN must be WIDTHxHEIGHT, not \"20000x10\""},
        {"window_yes",
         {{"INKVIEW_WINDOW", "yes"}},
         "inkview: INKVIEW_WINDOW must be 1 (a window) or 0 (headless), not \"yes\""},
    };
    for (const Row &row : rows) {
        const auto settings = result_of(row.variables);
        EXPECT_FALSE(settings) << row.name << ": accepted";
        EXPECT_EQ(settings.reason(), row.message) << row.name;
    }
}

// This test goes through the real process environment, because a lookup by name, as result_of
// supplies, is never asked about a name that nobody knows.
TEST(Settings, AMisspeltVariableIsAnError)
{
    setenv("INKVIEW_SNAPHOT", "x.png", 1);
    const auto misspelt = inkview::settings_from_environment();
    EXPECT_FALSE(misspelt) << "accepted";
    EXPECT_EQ(misspelt.reason(), "inkview: unknown setting INKVIEW_SNAPHOT");
    // Removed before the second reading, which would otherwise fail on the same name, and so that
    // later tests in this process do not inherit it. The checks above are EXPECTs, so a failure
    // there still reaches this line.
    unsetenv("INKVIEW_SNAPHOT");
    // This reading also sees whatever INKVIEW_ variables the test run was started with, so it
    // succeeds only if those are acceptable too.
    const auto known = inkview::settings_from_environment();
    EXPECT_TRUE(known) << known.reason();
}

} // namespace
