// Words to hyphenate, from a dictionary's patterns or a text, and the
// comparison of matching in the compiled bytes with libhyphen reading the
// file, word by word.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <unicode/uchar.h>
#include "text/compiled_hyphenation.h"
#include "text/hyphenation.h"
#include "text/shaping.h"

namespace hyphen_words {

using Word = std::vector<std::uint32_t>;

inline std::string path_of(const inkview::HyphenationFile &row)
{
    return std::string(inkview::hyphenation_folder) + "/" + row.file;
}

inline bool is_letter(std::uint32_t c)
{
    return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// The runs of letters of a text, as the line breaker hands them over.
inline void add_words(const std::vector<std::uint32_t> &text, std::set<Word> &words)
{
    Word word;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && is_letter(text[i])) {
            word.push_back(text[i]);
            continue;
        }
        if (word.size() >= 2 && word.size() <= inkview::Hyphenator::longest_word) words.insert(word);
        word.clear();
    }
}

inline std::vector<std::uint32_t> decoded(const std::string &bytes, bool utf8)
{
    std::vector<std::uint32_t> text;
    if (!utf8) {
        for (const char c : bytes) text.push_back(static_cast<unsigned char>(c));
        return text;
    }
    for (std::size_t at = 0; at < bytes.size();) text.push_back(inkview::next_character(bytes, at));
    return text;
}

// The words of a dictionary's patterns (digits and word boundaries left
// out), each alone and every third one joined with the next.
inline std::set<Word> pattern_words(const inkview::HyphenationFile &row)
{
    std::ifstream file(path_of(row), std::ios::binary);
    std::string line;
    std::getline(file, line);
    const bool utf8 = line.starts_with("UTF-8");
    std::vector<Word> alone;
    std::set<Word> words;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#' || (line[0] >= 'A' && line[0] <= 'Z')) continue;
        std::string letters;
        for (const char c : line)
            if ((c < '0' || c > '9') && c != '.') letters += c;
        const std::vector<std::uint32_t> text = decoded(letters, utf8);
        alone.emplace_back(text.begin(), text.end());
        add_words(text, words);
    }
    for (std::size_t i = 0; i + 1 < alone.size(); i += 3) {
        std::vector<std::uint32_t> joined = alone[i];
        joined.insert(joined.end(), alone[i + 1].begin(), alone[i + 1].end());
        add_words(joined, words);
    }
    return words;
}

// Compares both dictionaries of a row over the words; returns how many
// places they give, so that a caller can see the words were hyphenated.
inline int compare(const inkview::HyphenationFile &row, const std::set<Word> &words, int passes = 2)
{
    const std::unique_ptr<inkview::Hyphenator> from_file = inkview::Hyphenator::load(path_of(row));
    const std::unique_ptr<inkview::Hyphenator> compiled =
        inkview::Hyphenator::lazily(path_of(row), inkview::Hyphenator::compiled_for(row));
    EXPECT_TRUE(from_file && compiled) << row.language;
    if (!from_file || !compiled) return 0;
    int places = 0, differences = 0;
    std::vector<std::uint8_t> expected, actual;
    // Twice by default: the second time the places of the words last
    // looked up are the ones the dictionaries remember.
    for (int pass = 0; pass < passes; ++pass) {
        for (const Word &word : words) {
            from_file->points(word.data(), word.size(), expected);
            compiled->points(word.data(), word.size(), actual);
            if (actual != expected && ++differences <= 10) {
                std::string shown;
                for (const std::uint32_t c : word) shown += c < 0x80 ? static_cast<char>(c) : '?';
                ADD_FAILURE() << row.language << ": " << shown;
            }
            for (const std::uint8_t point : expected) places += pass == 0 ? point : 0;
        }
    }
    EXPECT_EQ(differences, 0) << row.language << " over " << words.size() << " words";
    EXPECT_TRUE(compiled->from_compiled_bytes()) << row.language;
    return places;
}

} // namespace hyphen_words
