// Hyphen places matched directly in a dictionary's compiled bytes
// (compiled_hyphenation.h), read where they lie: nothing is built at run
// time, and a word touches only the states it passes through. The matching
// is libhyphen's, level by level: the first level's patterns mark the
// boundaries of a compound word, each part is hyphenated with the next
// level's patterns, and the minimum distances from the word's ends and the
// parts' ends apply as libhyphen applies them; the tests and the build
// compare the places with libhyphen's own, word by word. Dictionaries with
// replacement patterns (non-standard hyphenation) are not compiled.
// Internal to inkview.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/compiled_hyphenation.h"

namespace inkview::hyphenation {

class CompiledPatterns {
public:
    // The dictionary in `bytes`, which must outlive it; none when its level
    // records or their state tables do not lie inside the bytes.
    static std::optional<CompiledPatterns> open(std::span<const unsigned char> bytes);

    bool utf8() const { return levels_[0].utf8 != 0; }
    // The first level's character set ("UTF-8", "ISO8859-1").
    std::string_view charset() const;

    // The marks of a word in the dictionary's encoding, in lower case, as
    // libhyphen gives them: one digit a character (a byte in a one-byte
    // encoding), odd where a hyphen may follow, with the given minimum
    // distances from the word's ends and from a compound's parts (the
    // dictionary's own apply where larger). False, with no marks, when a
    // record the word reaches is damaged.
    bool marks(std::string_view word, std::string &marks, int left_min, int right_min, int compound_left_min,
               int compound_right_min) const;

private:
    explicit CompiledPatterns(std::span<const unsigned char> bytes) : bytes_(bytes) {}

    struct Minima {
        int compound_left, compound_right;
        bool word_start, word_end;
    };
    bool hyphenate(std::size_t level, std::string_view word, std::string &hyphens, const Minima &minima) const;
    bool hyphenate_parts(std::size_t level, std::string_view word, std::string &hyphens, const Minima &minima) const;
    bool run(const LevelRecord &level, std::string_view word, std::string &hyphens) const;
    bool step(const LevelRecord &level, std::int32_t &state, char ch, bool &moved) const;
    bool state(const LevelRecord &level, std::int32_t index, StateRecord &record) const;
    const char *string(std::uint32_t offset, bool &bad) const;
    void clear_nohyphen(std::string_view word, std::string &hyphens, bool &bad) const;

    std::span<const unsigned char> bytes_;
    std::vector<LevelRecord> levels_;
};

} // namespace inkview::hyphenation
