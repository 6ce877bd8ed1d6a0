// The device configuration: its syntax, its defaults, its reloading.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "device/device.h"
#include "epub_builder.h"
#include "services/services.h"
#include "services/config.h"

namespace {

using inkview::services::parse_config;
using inkview::services::read_config_text;
using inkview::services::read_string;

namespace {
// The value, or null when there is none, for the rows that look only at it.
const char *value_or_null(InkConfig *config, const char *key, const char *deflt)
{
    const auto value = read_string(config, key, deflt);
    return value ? *value : nullptr;
}
} // namespace

// A row holds a whole configuration text and one key to look up in it. The optional separates a
// key that is absent from a key set to nothing: "filetype.epub =" must give an empty string, while
// a line without "=" must give no value at all.
struct ParseRow {
    const char *name;
    std::string text;
    const char *key;
    std::optional<std::string> value; // nothing: the key must be absent
};

// The rows fix these rules: blanks around key and value are dropped, the first "=" splits the line
// and later ones belong to the value, and "#" starts a comment just where it is the first
// character after the blanks. So "key = a=b = c" gives "a=b = c", and "viewer #2 %f" stays whole.
const ParseRow parse_rows[] = {
    {"plain", "language = fr\n", "language", "fr"},
    {"spaces around key and value", "   language   =   fr   \n", "language", "fr"},
    {"tabs around key and value", "\tlanguage\t=\tfr\t\n", "language", "fr"},
    {"no spaces", "language=fr", "language", "fr"},
    {"no final newline", "a = 1\nlanguage = fr", "language", "fr"},
    {"CRLF line ends", "language = fr\r\nb = 2\r\n", "language", "fr"},
    {"byte order mark", "\xEF\xBB\xBFlanguage = fr\n", "language", "fr"},
    {"later key wins", "language = en\nlanguage = fr\n", "language", "fr"},
    {"comment line", "# language = en\n", "language", std::nullopt},
    {"indented comment line", "   # language = en\n", "language", std::nullopt},
    {"hash inside a value is kept", "app.Reader = viewer #2 %f\n", "app.Reader", "viewer #2 %f"},
    {"equals inside a value is kept", "key = a=b = c\n", "key", "a=b = c"},
    {"empty value", "filetype.epub =\n", "filetype.epub", ""},
    {"line without equals", "language\n", "language", std::nullopt},
    {"empty key", " = fr\n", "", std::nullopt},
    {"blank lines around", "\n\n  \nlanguage = fr\n\n", "language", "fr"},
    {"key with spaces inside", "app.Other Reader = viewer\n", "app.Other Reader", "viewer"},
    {"empty file", "", "language", std::nullopt},
};

TEST(ConfigParse, ReadsKeyValueLines)
{
    for (const ParseRow &row : parse_rows) {
        SCOPED_TRACE(row.name);
        const auto config = parse_config(row.text);
        const auto value = read_string(config.get(), row.key, nullptr);
        if (row.value) {
            ASSERT_TRUE(value) << value.reason();
            EXPECT_EQ(*value, *row.value);
        } else {
            EXPECT_FALSE(value);
        }
    }
}

TEST(ConfigReadString, FallsBackToTheDefault)
{
    const auto config = parse_config("language = fr\n");
    EXPECT_STREQ(*read_string(config.get(), "language", "en"), "fr");
    EXPECT_STREQ(*read_string(config.get(), "missing", "en"), "en");
    EXPECT_STREQ(*read_string(nullptr, "language", "en"), "en");
    EXPECT_STREQ(*read_string(config.get(), nullptr, "en"), "en");
    // No value says why.
    struct Row {
        InkConfig *config;
        const char *key;
        const char *reason;
    };
    const Row rows[] = {
        {config.get(), "missing", "no \"missing\" in the configuration, and no default"},
        {nullptr, "language", "no configuration"},
        {config.get(), nullptr, "no key"},
    };
    for (const Row &row : rows) {
        const auto value = read_string(row.config, row.key, nullptr);
        EXPECT_FALSE(value) << row.reason;
        EXPECT_EQ(value.reason(), row.reason);
    }
}

TEST(GlobalConfig, MissingFileIsEmpty)
{
    InkConfig *loaded = inkview::services::use_config_file(inkview::device().services(),
                                                           fixtures::temp_dir() / "no-such-folder/config");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->values.empty());
    EXPECT_STREQ(value_or_null(loaded, "language", "en"), "en");
}

TEST(GlobalConfig, ReloadKeepsEarlierValuesValid)
{
    const auto path = fixtures::temp_dir() / "reload.config";
    fixtures::write_file(path, "language = fr\n");
    const char *first =
        value_or_null(inkview::services::use_config_file(inkview::device().services(), path), "language", nullptr);
    fixtures::write_file(path, "language = de\n");
    InkConfig *second = inkview::services::reload_global_config(inkview::device().services());
    EXPECT_EQ(inkview::services::global_config(inkview::device().services()), second);
    EXPECT_STREQ(value_or_null(second, "language", nullptr), "de");
    EXPECT_STREQ(first, "fr"); // still readable: records are never freed
}

// The path is a function, so the folder or pipe is made when its row runs and not while the
// program's static tables are being set up.
struct UnusableRow {
    const char *name;
    std::string (*path)();
};

// Each is read as empty, and said to be so once, naming the file.
const UnusableRow unusable_rows[] = {
    {"a directory",
     [] {
         const auto path = fixtures::temp_dir() / "config-directory";
         std::filesystem::create_directories(path);
         return path.string();
     }},
    {"an endless character device", [] { return std::string("/dev/zero"); }},
    {"a pipe with no writer",
     [] {
         const auto path = fixtures::temp_dir() / "config-fifo";
         // A pipe left over from an earlier run would make mkfifo fail because the name exists.
         std::filesystem::remove(path);
         if (mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + path.string());
         return path.string();
     }},
};

TEST(ConfigFile, NotARegularFileIsEmptyAndSaidOnce)
{
    for (const UnusableRow &row : unusable_rows) {
        SCOPED_TRACE(row.name);
        const std::string path = row.path();
        testing::internal::CaptureStderr();
        const auto [config, problem] = inkview::services::load_config(path);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(config->values.empty());
        EXPECT_EQ(said, "inkview: the configuration " + path + " is not a regular file; it is read as empty\n");
        EXPECT_EQ(problem, "the configuration " + path + " is not a regular file; it is read as empty");
    }
}

TEST(ConfigFile, OnlyTheFirstMebibyteIsRead)
{
    const auto path = fixtures::temp_dir() / "large.config";
    std::string text = "first = 1\n";
    const std::string filler = "# " + std::string(1000, 'f') + "\n";
    const std::size_t cut_at = inkview::services::config_size_limit - 10;
    while (text.size() + filler.size() < cut_at - filler.size()) text += filler;
    text += "#" + std::string(cut_at - text.size() - 2, 'p') + "\n";
    text += "cut = this line crosses the limit\n";
    text += "beyond = 2\n";
    fixtures::write_file(path, text);
    testing::internal::CaptureStderr();
    const auto [config, problem] = inkview::services::load_config(path);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(problem, "the configuration " + path.string() + " is larger than 1 MiB; only its first MiB is read");
    EXPECT_STREQ(value_or_null(config.get(), "first", nullptr), "1");
    EXPECT_EQ(value_or_null(config.get(), "cut", nullptr), nullptr) << "a cut line is left out";
    EXPECT_EQ(value_or_null(config.get(), "beyond", nullptr), nullptr);
    EXPECT_EQ(said,
              "inkview: the configuration " + path.string() + " is larger than 1 MiB; only its first MiB is read\n");

    // Exactly at the limit, the file is whole and nothing is said.
    text.resize(inkview::services::config_size_limit);
    text.back() = '\n';
    fixtures::write_file(path, text);
    testing::internal::CaptureStderr();
    const auto whole = read_config_text(path.string());
    EXPECT_EQ(whole.text.size(), inkview::services::config_size_limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(whole.reason, "");
}

TEST(ConfigFile, MissingFileSaysNothing)
{
    testing::internal::CaptureStderr();
    const auto missing = read_config_text((fixtures::temp_dir() / "no-such.config").string());
    EXPECT_EQ(missing.text, "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(missing.reason, "") << "no file is no fault";
}

} // namespace
