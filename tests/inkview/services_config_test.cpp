// The device configuration: its syntax, its defaults, its reloading.
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "epub_builder.h"
#include "services/services.h"
#include "services/config.h"

namespace {

using inkview::services::parse_config;
using inkview::services::read_config_text;
using inkview::services::read_string;

struct ParseRow {
    const char *name;
    std::string text;
    const char *key;
    std::optional<std::string> value; // nothing: the key must be absent
};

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
        const char *value = read_string(config.get(), row.key, nullptr);
        if (row.value) {
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value, *row.value);
        } else {
            EXPECT_EQ(value, nullptr);
        }
    }
}

TEST(ConfigReadString, FallsBackToTheDefault)
{
    const auto config = parse_config("language = fr\n");
    EXPECT_STREQ(read_string(config.get(), "language", "en"), "fr");
    EXPECT_STREQ(read_string(config.get(), "missing", "en"), "en");
    EXPECT_EQ(read_string(config.get(), "missing", nullptr), nullptr);
    EXPECT_STREQ(read_string(nullptr, "language", "en"), "en");
    EXPECT_STREQ(read_string(config.get(), nullptr, "en"), "en");
    // Null says why.
    std::string reason;
    EXPECT_EQ(read_string(config.get(), "missing", nullptr, &reason), nullptr);
    EXPECT_EQ(reason, "no \"missing\" in the configuration, and no default");
    EXPECT_EQ(read_string(nullptr, "language", nullptr, &reason), nullptr);
    EXPECT_EQ(reason, "no configuration");
    EXPECT_EQ(read_string(config.get(), nullptr, nullptr, &reason), nullptr);
    EXPECT_EQ(reason, "no key");
}

TEST(GlobalConfig, MissingFileIsEmpty)
{
    InkConfig *loaded = inkview::services::use_config_file(fixtures::temp_dir() / "no-such-folder/config");
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->values.empty());
    EXPECT_STREQ(read_string(loaded, "language", "en"), "en");
}

TEST(GlobalConfig, ReloadKeepsEarlierValuesValid)
{
    const auto path = fixtures::temp_dir() / "reload.config";
    fixtures::write_file(path, "language = fr\n");
    const char *first = read_string(inkview::services::use_config_file(path), "language", nullptr);
    fixtures::write_file(path, "language = de\n");
    InkConfig *second = inkview::services::reload_global_config();
    EXPECT_EQ(inkview::services::global_config(), second);
    EXPECT_STREQ(read_string(second, "language", nullptr), "de");
    EXPECT_STREQ(first, "fr"); // still readable: records are never freed
}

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
        std::string problem;
        const auto config = inkview::services::load_config(path, &problem);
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
    std::string problem;
    const auto config = inkview::services::load_config(path, &problem);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(problem, "the configuration " + path.string() + " is larger than 1 MiB; only its first MiB is read");
    EXPECT_STREQ(read_string(config.get(), "first", nullptr), "1");
    EXPECT_EQ(read_string(config.get(), "cut", nullptr), nullptr) << "a cut line is left out";
    EXPECT_EQ(read_string(config.get(), "beyond", nullptr), nullptr);
    EXPECT_EQ(said, "inkview: the configuration " + path.string() + " is larger than 1 MiB; only its first MiB is read\n");

    // Exactly at the limit, the file is whole and nothing is said.
    text.resize(inkview::services::config_size_limit);
    text.back() = '\n';
    fixtures::write_file(path, text);
    testing::internal::CaptureStderr();
    problem.clear();
    EXPECT_EQ(read_config_text(path.string(), &problem).size(), inkview::services::config_size_limit);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(problem, "");
}

TEST(ConfigFile, MissingFileSaysNothing)
{
    testing::internal::CaptureStderr();
    std::string problem;
    EXPECT_EQ(read_config_text((fixtures::temp_dir() / "no-such.config").string(), &problem), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(problem, "") << "no file is no fault";
}

} // namespace
