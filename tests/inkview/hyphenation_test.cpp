// The hyphenation dictionaries that the build compiles: each one of the
// table is compiled from the installed file, gives the same places as
// libhyphen reading that file, is read only when a line needs a hyphen,
// and bytes that do not hold a dictionary are refused (the file is read
// instead).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "device/device.h"
#include "text/compiled_hyphenation.h"
#include "text/hyphenation.h"
#include "text/layout.h"
#include "text/shaping.h"

namespace {

std::string path_of(const inkview::HyphenationFile &row)
{
    return std::string(inkview::hyphenation_folder) + "/" + row.file;
}

// The pointer leads into the table itself, so nobody frees it. A language that the table lacks
// gives null, which the tests assert against before they use the row.
const inkview::HyphenationFile *row_of(std::string_view language)
{
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files)
        if (language == row.language) return &row;
    return nullptr;
}

// points() takes characters and their count, not UTF-8 bytes, so "é" is one entry here though it
// takes two bytes in the string. next_character moves the position forward, which is what ends the
// loop.
std::vector<std::uint32_t> letters_of(const std::string &word)
{
    std::vector<std::uint32_t> letters;
    for (std::size_t at = 0; at < word.size();) letters.push_back(inkview::next_character(word, at));
    return letters;
}

// Real words of the language, and made-up ones from its letters (a fixed
// sequence, the same on every run).
std::vector<std::string> words_for(const std::string &real, const std::string &alphabet)
{
    std::vector<std::string> words;
    std::size_t start = 0;
    // Each turn adds the word before a space; the last word has no space after it and is added
    // once the loop ends.
    for (std::size_t space; (space = real.find(' ', start)) != std::string::npos; start = space + 1)
        words.push_back(real.substr(start, space - start));
    words.push_back(real.substr(start));
    const std::vector<std::uint32_t> letters = letters_of(alphabet);
    // The seed is constant and the unsigned arithmetic wraps at 32 bits, so a failing word turns
    // up again on the next run.
    std::uint32_t state = 12345;
    for (int n = 0; n < 400; ++n) {
        std::string word;
        // n % 11 runs from 0 to 10, so the lengths go round from 4 to 14 letters.
        const int length = 4 + n % 11;
        for (int i = 0; i < length; ++i) {
            state = state * 1103515245u + 12345u;
            // The high half of the state picks the letter, because the low bits of such a
            // generator repeat after short periods.
            const std::uint32_t c = letters[(state >> 16) % letters.size()];
            if (c < 0x80) {
                word += static_cast<char>(c);
            } else {
                // Two bytes of UTF-8 hold characters up to U+07FF, so the alphabets must stay
                // below U+0800. For é, U+00E9, the shift gives 3 and the mask 0x29, which makes
                // the bytes 0xC3 0xA9.
                word += static_cast<char>(0xC0 | (c >> 6));
                word += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        words.push_back(word);
    }
    return words;
}

TEST(CompiledHyphenation, EveryDictionaryOfTheTableIsCompiledFromTheInstalledFile)
{
    // A null from compiled_for means that the row has no compiled bytes to use. rebuild then has
    // to accept those bytes whole, the same check that the damaged copies further down must fail.
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files) {
        const inkview::hyphenation::Compiled *compiled = inkview::Hyphenator::compiled_for(row);
        ASSERT_NE(compiled, nullptr) << row.language;
        EXPECT_NE(inkview::hyphenation::rebuild({compiled->bytes, compiled->size}), nullptr) << row.language;
    }
}

TEST(CompiledHyphenation, GivesThePlacesThatTheFileGives)
{
    // The real words are separated by single spaces. The alphabet is a string of the letters that
    // the made-up words are drawn from, accented ones included.
    struct Row {
        const char *language;
        std::string real, alphabet;
    };
    // German's file takes libhyphen over a second to read: the build
    // compares its compiled machine with the file's, state by state.
    const Row rows[] = {
        {"en", "hyphenation lighthouse keeper photograph information extraordinary", "abcdefghijklmnopqrstuvwxyz"},
        {"fr", "phare gardienne \u00E9l\u00E9phant extraordinaire biblioth\u00E8que",
         "abcdefghilmnoprstu\u00E9\u00E8\u00E0"},
        {"es", "faro guardiana biblioteca extraordinario ni\u00F1o", "abcdefghilmnopqrstu\u00F1\u00E1\u00E9"},
        {"it", "faro guardiana biblioteca straordinario citt\u00E0", "abcdefghilmnopqrstuvz\u00E0"},
    };
    for (const Row &row : rows) {
        const inkview::HyphenationFile *file = row_of(row.language);
        ASSERT_NE(file, nullptr) << row.language;
        const std::unique_ptr<inkview::Hyphenator> from_file = inkview::Hyphenator::load(path_of(*file));
        // This one gets the same path as the first, so it could fall back to the file; the check
        // after the loop shows whether it did.
        const std::unique_ptr<inkview::Hyphenator> compiled =
            inkview::Hyphenator::lazily(path_of(*file), inkview::Hyphenator::compiled_for(*file));
        ASSERT_TRUE(from_file && compiled) << row.language;
        int places = 0;
        for (const std::string &word : words_for(row.real, row.alphabet)) {
            const std::vector<std::uint32_t> letters = letters_of(word);
            std::vector<std::uint8_t> expected, actual;
            from_file->points(letters.data(), letters.size(), expected);
            compiled->points(letters.data(), letters.size(), actual);
            EXPECT_EQ(actual, expected) << row.language << ": " << word;
            // The points are summed over all words, since two dictionaries that find nothing at
            // all would also agree with each other.
            for (const std::uint8_t point : expected) places += point;
        }
        // Had the bytes been refused, the file would have been compared with itself and every word
        // would match. The question comes after the loop because the dictionary is read only on
        // use.
        EXPECT_TRUE(compiled->from_compiled_bytes()) << row.language;
        EXPECT_GT(places, 100) << row.language << ": the words have places to compare";
    }
}

TEST(CompiledHyphenation, IsReadOnlyWhenALineNeedsAHyphen)
{
    const inkview::HyphenationFile *file = row_of("de");
    ASSERT_NE(file, nullptr);
    // Creating the hyphenator must not read anything yet; the first check of read() below depends
    // on that.
    const std::unique_ptr<inkview::Hyphenator> german =
        inkview::Hyphenator::lazily(path_of(*file), inkview::Hyphenator::compiled_for(*file));
    InkFont *font = inkview::device().fonts().open_font("LiberationSerif", 24, 1);
    ASSERT_NE(font, nullptr);
    // A paragraph's last line takes no hyphen: no dictionary.
    inkview::layout_text(*font, "ein zwei drei vier", 2000, inkview::text_running, german.get());
    // The long word alone still fits into 2000 pixels, so even a word that could be hyphenated
    // must leave the dictionary unread.
    inkview::layout_text(*font, "Leuchtturmw\u00E4rterin", 2000, inkview::text_running, german.get());
    EXPECT_FALSE(german->read());
    // A word wider than the line: read, from the compiled bytes.
    const auto lines = inkview::layout_text(*font, "Leuchtturmw\u00E4rterin", 150, inkview::text_running, german.get());
    EXPECT_TRUE(german->read());
    EXPECT_TRUE(german->from_compiled_bytes());
    // This has to stop the test when it fails, as lines[0] is accessed next.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_TRUE(lines[0].hyphenated);
    inkview::device().fonts().close_font(font);
}

// Bytes cut short or with an offset or a state out of range rebuild no
// dictionary, and a dictionary given such bytes reads its file instead.
TEST(CompiledHyphenation, DamagedBytesAreRefusedAndTheFileIsRead)
{
    const inkview::HyphenationFile *file = row_of("en");
    ASSERT_NE(file, nullptr);
    const inkview::hyphenation::Compiled *compiled = inkview::Hyphenator::compiled_for(*file);
    ASSERT_NE(compiled, nullptr);
    // The compiled bytes are const and shared by the whole process, so the damage is done to
    // copies.
    const std::vector<unsigned char> whole(compiled->bytes, compiled->bytes + compiled->size);
    // The cuts go from no bytes at all to a single byte missing at the end, so a length check of
    // the first record alone would not pass.
    for (const std::size_t cut :
         {std::size_t{0}, std::size_t{1}, std::size_t{40}, std::size_t{1000}, whole.size() / 2, whole.size() - 1})
        EXPECT_EQ(inkview::hyphenation::rebuild({whole.data(), cut}), nullptr) << "cut at " << cut;
    // A damage overwrites the four bytes at a byte offset from the start of the compiled data with
    // the given value.
    struct Damage {
        const char *name;
        std::size_t at;
        std::uint32_t value;
    };
    // The first level's record lies at offset 0, and its states field is the offset of its first
    // state. Adding a StateRecord field's offset to it therefore addresses that field in state 0.
    inkview::hyphenation::LevelRecord level;
    std::memcpy(&level, whole.data(), sizeof level);
    const Damage damages[] = {
        {"states_past_the_end", offsetof(inkview::hyphenation::LevelRecord, states), 0xFFFFFF00u},
        {"too_many_states", offsetof(inkview::hyphenation::LevelRecord, num_states), 0x7FFFFFFFu},
        {"no_states", offsetof(inkview::hyphenation::LevelRecord, num_states), 0u},
        {"next_level_backwards", offsetof(inkview::hyphenation::LevelRecord, next), 4u},
        {"fallback_out_of_range", level.states + offsetof(inkview::hyphenation::StateRecord, fallback_state),
         0x7FFFFFFFu},
        {"transitions_past_the_end", level.states + offsetof(inkview::hyphenation::StateRecord, trans), 0xFFFFFFF0u},
        {"match_past_the_end", level.states + offsetof(inkview::hyphenation::StateRecord, match), 0xFFFFFFF0u},
    };
    for (const Damage &damage : damages) {
        // Each damage starts from a fresh copy, so a refusal can only come from the one field
        // changed.
        std::vector<unsigned char> bytes = whole;
        // The place is a plain byte offset into a byte vector, so the value is copied in rather
        // than assigned through a cast pointer.
        std::memcpy(bytes.data() + damage.at, &damage.value, sizeof damage.value);
        EXPECT_EQ(inkview::hyphenation::rebuild(bytes), nullptr) << damage.name;
    }
    // The record built from this half points into the vector without owning it, so the vector must
    // outlive the hyphenator that uses it. Source size and time are copied from the real record,
    // which leaves the bytes as the only difference.
    const std::vector<unsigned char> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    const inkview::hyphenation::Compiled damaged{"en", compiled->source_size, compiled->source_mtime, cut.data(),
                                                 cut.size()};
    const std::unique_ptr<inkview::Hyphenator> english = inkview::Hyphenator::lazily(path_of(*file), &damaged);
    const std::vector<std::uint32_t> letters = letters_of("hyphenation");
    std::vector<std::uint8_t> points, expected;
    english->points(letters.data(), letters.size(), points);
    // The expected places come from a hyphenator that was never given compiled bytes.
    inkview::Hyphenator::load(path_of(*file))->points(letters.data(), letters.size(), expected);
    // Asked only after points(), which is what makes the lazy dictionary read and choose its
    // source.
    EXPECT_FALSE(english->from_compiled_bytes());
    EXPECT_EQ(points, expected);
    // At least one place must be found, or two empty results would count as a working fallback.
    EXPECT_NE(std::count(points.begin(), points.end(), 1), 0);
}

} // namespace
