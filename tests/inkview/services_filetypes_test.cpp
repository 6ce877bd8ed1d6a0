// File types by extension and the handler state kept beside the
// configuration.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "epub_builder.h"
#include "config_fixture.h"
#include "services/services.h"
#include "services/config.h"

namespace {

namespace services = inkview::services;

using config_fixture::use_config;

struct TypeRow {
    const char *name;
    const char *path;
    const char *extension; // null: no record
    const char *programs;
};

const TypeRow type_rows[] = {
    {"registered", "/books/novel.epub", "epub", "Reader,Other Reader"},
    {"upper case extension", "/books/NOVEL.EPUB", "epub", "Reader,Other Reader"},
    {"registered with no programs", "paper.pdf", "pdf", ""},
    {"not registered", "story.fb2", "fb2", ""},
    {"last dot counts", "backup.tar.gz", "gz", ""},
    {"dot in a folder name only", "/books.d/novel", nullptr, nullptr},
    {"no extension", "README", nullptr, nullptr},
    {"trailing dot", "novel.", nullptr, nullptr},
    {"leading dot only", "/home/me/.epub", nullptr, nullptr},
    {"empty path", "", nullptr, nullptr},
};

TEST(FileType, ByExtensionWithRegisteredPrograms)
{
    use_config("types", "filetype.epub = Reader,Other Reader\nfiletype.pdf =\n");
    for (const TypeRow &row : type_rows) {
        SCOPED_TRACE(row.name);
        const InkFileType *type = services::file_type(row.path);
        if (!row.extension) {
            EXPECT_EQ(type, nullptr);
            continue;
        }
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->extension, row.extension);
        EXPECT_STREQ(type->programs, row.programs);
        ASSERT_NE(type->description, nullptr);
        EXPECT_NE(type->icon, nullptr);
    }
    EXPECT_EQ(services::file_type(nullptr), nullptr);
}

TEST(FileType, RecordsStayValidAcrossReloads)
{
    use_config("types-reload", "filetype.epub = Reader\n");
    const InkFileType *first = services::file_type("a.epub");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(services::file_type("b.EPUB"), first);
    use_config("types-reload", "filetype.epub = Other\n");
    const InkFileType *second = services::file_type("a.epub");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->programs, "Other");
    EXPECT_STREQ(first->programs, "Reader");
}

// Paths that a line-based state file could take for its own layout.
const std::vector<std::string> awkward_paths = {
    "/books/plain.epub",
    "/books/with space.epub",
    "/books/key = value.epub",
    "/books/line\nbreak.epub",
    "/books/carriage\rreturn.epub",
    "/books/tab\there.epub",
    "/books/100%25 percent %.epub",
    "/books/quote\"and'apostrophe.epub",
    "/books/caf\xC3\xA9 \xE6\x9B\xB8.epub",
    "/books/trailing space .epub",
};

TEST(FileHandler, AnyPathBytesRoundTrip)
{
    const auto config = use_config("handlers-bytes", "");
    for (std::size_t i = 0; i < awkward_paths.size(); ++i)
        services::set_file_handler(awkward_paths[i].c_str(), ("App = " + std::to_string(i) + "\n%").c_str());
    for (std::size_t i = 0; i < awkward_paths.size(); ++i) {
        SCOPED_TRACE(awkward_paths[i]);
        EXPECT_EQ(services::file_handler(awkward_paths[i].c_str()), "App = " + std::to_string(i) + "\n%");
    }
    // One line an association: no byte of a path or name broke a line.
    const std::string state = fixtures::read_file(services::state_path());
    EXPECT_EQ(static_cast<std::size_t>(std::count(state.begin(), state.end(), '\n')), awkward_paths.size());
    EXPECT_EQ(services::state_path(), config.string() + ".state");
}

TEST(FileHandler, StateFromAnEarlierRunIsRead)
{
    const auto config = use_config("handlers-earlier", "");
    // What a previous run left behind.
    fixtures::write_file(config.string() + ".state",
                         "/books/My%20Book.epub = Other%20Reader\n/books/b.epub = Reader\ngarbage line\n");
    EXPECT_EQ(services::file_handler("/books/My Book.epub"), "Other Reader");
    EXPECT_EQ(services::file_handler("/books/b.epub"), "Reader");
    EXPECT_EQ(services::file_handler("/books/unknown.epub"), "");
    services::set_file_handler("/books/c.epub", "Third");
    EXPECT_EQ(services::file_handler("/books/My Book.epub"), "Other Reader");
    EXPECT_EQ(services::file_handler("/books/c.epub"), "Third");
}

TEST(FileHandler, ReplacesForgetsAndLeavesNoTemporaryFile)
{
    const auto config = use_config("handlers-replace", "");
    services::set_file_handler("/books/a.epub", "Reader");
    services::set_file_handler("/books/a.epub", "Other Reader");
    EXPECT_EQ(services::file_handler("/books/a.epub"), "Other Reader");
    services::set_file_handler("/books/a.epub", "");
    EXPECT_EQ(services::file_handler("/books/a.epub"), "");
    std::vector<std::string> files;
    for (const auto &entry : std::filesystem::directory_iterator(config.parent_path()))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"config", "config.state"}));
}

TEST(FileHandler, OneBookWhateverItsSpelling)
{
    use_config("handlers-spelling", "");
    const std::string absolute = std::filesystem::current_path().string() + "/novel.epub";
    services::set_file_handler("./sub/../novel.epub", "Reader");
    EXPECT_EQ(services::file_handler(absolute.c_str()), "Reader");
}

TEST(FileHandler, MakesTheConfigurationFolder)
{
    const auto path = fixtures::temp_dir() / "handlers-new/deeper/config";
    services::use_config_file(path);
    services::set_file_handler("/books/a.epub", "Reader");
    EXPECT_EQ(services::file_handler("/books/a.epub"), "Reader");
    EXPECT_TRUE(std::filesystem::exists(path.string() + ".state"));
}

} // namespace
