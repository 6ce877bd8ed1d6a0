// The cover lookup's archive reader against libzip on every EPUB of the
// shared corpus: the same archives open, the same names come out in the
// same order, and every entry, looked up by its name and by the name with
// its ASCII letters' case swapped, is found or missed and read or refused
// alike, with the same bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zip.h>

#include "corpus.h"
#include "libzip_reference.h"
#include "services/pictures/fit.h"
#include "services/zip/directory.h"

namespace {

namespace zip = inkview::services::zip;

using Archive = libzip_reference::Archive;

constexpr std::uint64_t limit = inkview::services::max_picture_bytes;

std::string swap_case(std::string name)
{
    for (char &c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

std::vector<std::filesystem::path> corpus_books()
{
    std::vector<std::filesystem::path> books;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus::root() / "epub")) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(), [](char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (entry.is_regular_file() && extension == ".epub") books.push_back(entry.path());
    }
    std::sort(books.begin(), books.end());
    return books;
}

// The lookup of name gives the entry libzip gives, and reads alike.
void expect_same_lookup(zip_t *archive, const zip::Directory &directory, const std::string &name)
{
    SCOPED_TRACE("looking up " + name);
    const zip_int64_t index = libzip_reference::locate(archive, name);
    const auto entry = directory.locate(name);
    ASSERT_EQ(entry.has_value(), index >= 0);
    if (!entry) return;
    zip_stat_t stat;
    zip_stat_init(&stat);
    ASSERT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat), 0);
    EXPECT_EQ(entry->size, stat.size);
    EXPECT_EQ(entry->compressed_size, stat.comp_size);
    EXPECT_EQ(entry->crc, stat.crc);
    EXPECT_EQ(entry->method, stat.comp_method);
    const auto ours = directory.read(*entry, limit);
    const auto theirs = libzip_reference::read(archive, index, limit);
    ASSERT_EQ(ours.has_value(), theirs.has_value());
    if (ours) {
        EXPECT_TRUE(*ours == *theirs) << "the bytes differ";
    }
}

TEST(CorpusArchives, ReaderAgreesWithLibzip)
{
    REQUIRE_CORPUS("epub");
    const auto books = corpus_books();
    ASSERT_GT(books.size(), 100u);
    std::size_t opened = 0, entries = 0, read = 0;
    for (const auto &book : books) {
        SCOPED_TRACE(book.string());
        int error = 0;
        const Archive archive(zip_open(book.c_str(), ZIP_RDONLY, &error));
        const auto directory = zip::Directory::open(book.c_str());
        ASSERT_EQ(directory.has_value(), archive != nullptr);
        if (!directory) continue;
        ++opened;
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        ASSERT_EQ(directory->count(), static_cast<std::size_t>(count));
        std::vector<std::string> names;
        directory->for_each([&](std::string_view name, const zip::Entry &) { names.emplace_back(name); });
        ASSERT_EQ(names.size(), static_cast<std::size_t>(count));
        for (zip_int64_t index = 0; index < count; ++index) {
            const char *name = zip_get_name(archive.get(), static_cast<zip_uint64_t>(index), 0);
            ASSERT_NE(name, nullptr);
            EXPECT_EQ(names[static_cast<std::size_t>(index)], name);
            expect_same_lookup(archive.get(), *directory, name);
            expect_same_lookup(archive.get(), *directory, swap_case(name));
            ++entries;
            read += libzip_reference::read(archive.get(), index, limit).has_value();
        }
        expect_same_lookup(archive.get(), *directory, "no/such/entry.png");
    }
    std::printf("%zu of %zu archives opened, %zu entries, %zu read\n", opened, books.size(), entries, read);
    // The corpus holds broken archives too, but mostly books.
    EXPECT_GT(opened, books.size() / 2);
    EXPECT_GT(read, entries / 2);
}

} // namespace
