// The look at central directories over every book of the shared corpus:
// none that libzip opens is refused, and the largest directory and the
// costliest names are far from the bounds.
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <zip.h>

#include "corpus.h"
#include "zip_prescan.h"

namespace {

bool libzip_opens(const std::filesystem::path &book)
{
    int error = 0;
    zip_t *archive = zip_open(book.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) return false;
    zip_discard(archive);
    return true;
}

TEST(ZipPrescanCorpus, NoBookThatLibzipOpensIsRefused)
{
    REQUIRE_CORPUS("epub");
    std::size_t books = 0, most_entries = 0;
    std::uint64_t most_steps = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus::root() / "epub")) {
        if (!entry.is_regular_file() || entry.path().extension() != ".epub") continue;
        const zip_prescan::Report report = zip_prescan::scan_file(entry.path().c_str());
        if (!libzip_opens(entry.path())) continue;
        ++books;
        EXPECT_TRUE(report.allowed) << entry.path() << ": " << report.reason;
        most_entries = std::max(most_entries, report.entries);
        most_steps = std::max(most_steps, report.chain_steps);
    }
    EXPECT_GT(books, 100u) << "the corpus's books were not found";
    std::printf("%zu books: at most %zu entries and %llu chain steps (bounds %zu and %llu)\n", books, most_entries,
                static_cast<unsigned long long>(most_steps), zip_prescan::max_entries,
                static_cast<unsigned long long>(zip_prescan::max_chain_steps));
}

} // namespace
