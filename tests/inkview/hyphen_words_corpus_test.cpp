// Matching in the compiled bytes against libhyphen reading the file, for
// every word of the corpus's books and of the dictionaries' patterns, in
// every installed language.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include <zip.h>

#include "corpus.h"
#include "hyphen_words.h"
#include "text/hyphenation.h"

namespace {

using namespace hyphen_words;

// The caller passes the uncompressed size from the entry's stat, which sets the buffer's length.
// An entry that can't be opened gives an empty text, and so does a failed read, where zip_fread
// returns -1. A short read cuts the text to the bytes that arrived.
std::string entry_text(zip_t *archive, zip_int64_t index, zip_uint64_t size)
{
    std::string text(static_cast<std::size_t>(size), '\0');
    zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) return {};
    const zip_int64_t read = zip_fread(file, text.data(), size);
    zip_fclose(file);
    text.resize(read > 0 ? static_cast<std::size_t>(read) : 0);
    return text;
}

// The words of the corpus's books: their XHTML documents, tags left out.
std::set<Word> corpus_words()
{
    std::set<Word> words;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(corpus::root() / "epub")) {
        if (entry.path().extension() != ".epub") continue;
        int error = 0;
        // zip_discard closes an archive without writing to it. A null pointer from a failed open
        // never reaches the deleter, so the check below may simply skip the file.
        const std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(entry.path().c_str(), ZIP_RDONLY, &error),
                                                                     &zip_discard);
        if (!archive) continue;
        const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t status;
            if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &status) != 0) continue;
            const std::string name = status.name ? status.name : "";
            // 8u << 20 is 8388608 bytes: an entry of exactly that size is still read, a larger one
            // is skipped.
            if (!(name.ends_with(".xhtml") || name.ends_with(".html") || name.ends_with(".htm") ||
                  name.ends_with(".opf")) ||
                status.size > (8u << 20))
                continue;
            std::string text = entry_text(archive.get(), i, status.size);
            bool tag = false;
            for (char &c : text) {
                // The flag is set before it is copied and cleared after, so both brackets are
                // blanked with what lies between them: "a<b>c" becomes "a   c". Spaces keep words
                // on either side of a tag apart.
                if (c == '<') tag = true;
                const bool hidden = tag;
                if (c == '>') tag = false;
                if (hidden) c = ' ';
            }
            add_words(decoded(text, true), words);
        }
    }
    return words;
}

TEST(CompiledPatternsCorpus, GiveLibhyphensPlacesForEveryWordOfTheBooksAndTheDictionaries)
{
    REQUIRE_CORPUS("epub");
    const std::set<Word> books = corpus_words();
    // Without this floor, an empty or unreadable corpus would let the comparisons below run on
    // almost no words.
    EXPECT_GT(books.size(), 10000u);
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files) {
        // The unit test compares the other dictionaries' own words.
        std::set<Word> words = std::string_view(row.language) == "de" ? pattern_words(row) : std::set<Word>{};
        words.insert(books.begin(), books.end());
        EXPECT_GT(compare(row, words, 1), 1000) << row.language;
    }
}

} // namespace
