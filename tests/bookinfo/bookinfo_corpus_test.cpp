// The bookinfo program over every book of the shared corpus, headless: each
// run ends by itself with status 0 (loaded or refused with its message),
// with nothing on standard error but the device's echo of a refusal's
// message box, so no sanitizer report and no XML reader chatter either.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "corpus.h"
#include "epub_builder.h"
#include "run_program.h"

namespace {

using namespace std::chrono_literals;

std::vector<std::string> corpus_books()
{
    std::vector<std::string> books;
    std::error_code error;
    const std::filesystem::path folder = corpus::root() / "epub";
    if (!std::filesystem::is_directory(folder, error)) return books;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
        if (entry.is_regular_file() && extension == ".epub")
            books.push_back(std::filesystem::relative(entry.path(), folder).string());
    }
    std::sort(books.begin(), books.end());
    return books;
}

const char *const fatal_messages[] = {
    "Unable to open epub file.",     "Could not compile regular expression.", "opf file not found in epub.",
    "Error when list file in epub.", "Error opening file in epub.",           "Memory allocation error.",
    "Error reading file in epub.",   "Failed to parse file in epub.",         "Failed to parse description.",
};

bool acceptable_errors(const std::string &errors)
{
    if (errors.empty()) return true;
    for (const char *message : fatal_messages)
        if (errors == std::string("Fatal error: ") + message + "\n") return true;
    return false;
}

class CorpusBook : public testing::TestWithParam<std::string> {};

TEST_P(CorpusBook, RunsToItsEnd)
{
    REQUIRE_CORPUS("epub");
    const std::filesystem::path book = corpus::root() / "epub" / GetParam();
    const fixtures::ProgramRun run = fixtures::run_program(
        {BOOKINFO_PROGRAM, book.string()}, {{"INKVIEW_CONFIG", (fixtures::temp_dir() / "no-config").string()},
                                       {"LSAN_OPTIONS", "print_suppressions=0:suppressions=" BOOKINFO_LSAN_SUPPRESSIONS}}, 120s);
    ASSERT_TRUE(run.started);
    EXPECT_FALSE(run.timed_out) << "still running after two minutes";
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal;
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_TRUE(acceptable_errors(run.errors)) << run.errors;
    if (!run.errors.empty()) std::cout << GetParam() << ": " << run.errors;
}

std::string test_name(const testing::TestParamInfo<std::string> &info)
{
    std::string name = std::to_string(info.index) + "_" + info.param;
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Epub, CorpusBook, testing::ValuesIn(corpus_books()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusBook);

TEST(CorpusBooks, Present)
{
    REQUIRE_CORPUS("epub");
    EXPECT_FALSE(corpus_books().empty());
}

} // namespace
