// Matching hyphenation patterns in compiled bytes: libhyphen's state
// machine walked record by record, each offset and state number checked
// against the bytes before it is followed, and each walk of fallback
// states bounded (a fallback state names a shorter string, so a chain is
// never longer than the longest pattern).
#include "text/compiled_patterns.h"

#include <cstdint>
#include <cstring>
#include <algorithm>

namespace inkview::hyphenation {

namespace {

constexpr int levels_at_most = 8;
constexpr int fallbacks_at_most = 1024;
// A transition as the bytes hold it (libhyphen's HyphenTrans): the
// character, three bytes of padding, the next state.
constexpr std::size_t transition_size = 8;

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// How many letters more than one libhyphen counts a ligature of
// U+FB00..U+FB06 as, from its last UTF-8 byte: one for those of three
// letters, none for those of two.
int ligature_extra(unsigned char last)
{
    return last == 0x83 || last == 0x84 ? 1 : 0; // ffi, ffl
}

int ligature_at(bool utf8, std::string_view word, std::size_t at)
{
    if (!utf8 || at + 2 >= word.size()) return 0;
    if (static_cast<unsigned char>(word[at]) != 0xEF || static_cast<unsigned char>(word[at + 1]) != 0xAC) return 0;
    return ligature_extra(static_cast<unsigned char>(word[at + 2]));
}

// No hyphen among the first characters: the break after the (minimum - 1)
// first letters is the first one allowed. Leading digits do not count.
void keep_left(bool utf8, std::string_view word, std::string &hyphens, int minimum)
{
    int letters = 1 + ligature_at(utf8, word, 0);
    for (std::size_t j = 0; j < word.size() && is_digit(word[j]); ++j) --letters;
    for (std::size_t j = 0; letters < minimum && j < word.size(); ++letters) {
        do {
            hyphens[j] = '0';
            ++j;
            letters += ligature_at(utf8, word, j);
        } while (utf8 && j < word.size() && continues(word[j]));
    }
}

// No hyphen among the last characters; trailing digits do not count.
void keep_right(bool utf8, std::string_view word, std::string &hyphens, int minimum)
{
    int letters = 0;
    if (word.empty()) return;
    for (std::size_t j = word.size() - 1; j > 0 && is_digit(word[j]); --j) --letters;
    for (std::size_t j = word.size() - 1; letters < minimum && j > 0; --j) {
        hyphens[j] = '0';
        if (!utf8 || !continues(word[j])) ++letters;
    }
}

// The word with each digit read as a word boundary, as the patterns see it.
std::string digits_as_boundaries(std::string_view word)
{
    std::string prepared(word);
    for (char &c : prepared)
        if (is_digit(c)) c = '.';
    return prepared;
}

} // namespace

std::optional<CompiledPatterns> CompiledPatterns::open(std::span<const unsigned char> bytes)
{
    CompiledPatterns patterns(bytes);
    for (std::uint32_t offset = 0;;) {
        LevelRecord level;
        if (patterns.levels_.size() == levels_at_most || offset > bytes.size() || bytes.size() - offset < sizeof level)
            return std::nullopt;
        std::memcpy(&level, bytes.data() + offset, sizeof level);
        if (level.num_states <= 0 || level.states > bytes.size() ||
            static_cast<std::size_t>(level.num_states) > (bytes.size() - level.states) / sizeof(StateRecord))
            return std::nullopt;
        level.cset[sizeof level.cset - 1] = 0;
        patterns.levels_.push_back(level);
        if (level.next == 0) break;
        if (level.next <= offset) return std::nullopt;
        offset = level.next;
    }
    return patterns;
}

std::string_view CompiledPatterns::charset() const { return levels_[0].cset; }

bool CompiledPatterns::state(const LevelRecord &level, std::int32_t index, StateRecord &record) const
{
    if (index < 0 || index >= level.num_states) return false;
    std::memcpy(&record, bytes_.data() + level.states + static_cast<std::size_t>(index) * sizeof record, sizeof record);
    return true;
}

const char *CompiledPatterns::string(std::uint32_t offset, bool &bad) const
{
    if (offset == no_string) return nullptr;
    if (offset >= bytes_.size() || !std::memchr(bytes_.data() + offset, 0, bytes_.size() - offset)) {
        bad = true;
        return nullptr;
    }
    return reinterpret_cast<const char *>(bytes_.data() + offset);
}

// From `state`, the state after `ch`: a transition of the state or of its
// fallback states; state 0 again, through -1, when none has one (the
// letter begins no pattern, and no pattern ends at it). False on a damaged
// record.
bool CompiledPatterns::step(const LevelRecord &level, std::int32_t &state, char ch, bool &moved) const
{
    moved = false;
    for (int fallbacks = 0; fallbacks < fallbacks_at_most; ++fallbacks) {
        if (state == -1) {
            state = 0;
            return true;
        }
        StateRecord record;
        if (!this->state(level, state, record) || record.num_trans < 0 || record.trans > bytes_.size() ||
            static_cast<std::size_t>(record.num_trans) > (bytes_.size() - record.trans) / transition_size)
            return false;
        const unsigned char *transitions = bytes_.data() + record.trans;
        for (std::int32_t t = 0; t < record.num_trans; ++t) {
            const unsigned char *transition = transitions + static_cast<std::size_t>(t) * transition_size;
            if (static_cast<char>(transition[0]) == ch) {
                std::memcpy(&state, transition + 4, sizeof state);
                moved = true;
                return state >= 0 && state < level.num_states;
            }
        }
        state = record.fallback_state;
    }
    return false;
}

// One level's patterns over a word: hyphens[i], for each byte i but the
// last, the highest digit of the patterns found between bytes i and i + 1.
bool CompiledPatterns::run(const LevelRecord &level, std::string_view word, std::string &hyphens) const
{
    std::string prepared = "." + digits_as_boundaries(word) + ".";
    std::string found(prepared.size(), '0');
    std::int32_t at = 0;
    bool bad = false;
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        bool moved = false;
        if (!step(level, at, prepared[i], moved)) return false;
        if (!moved) continue;
        StateRecord record;
        if (!state(level, at, record)) return false;
        const char *match = string(record.match, bad);
        if (bad) return false;
        if (!match) continue;
        const std::size_t length = std::strlen(match);
        for (std::size_t k = 0; k < length; ++k) {
            if (i + 1 + k < length) continue; // before the word: nowhere to mark
            const std::size_t place = i + 1 + k - length;
            if (found[place] < match[k]) found[place] = match[k];
        }
    }
    hyphens.assign(word.size(), '0');
    for (std::size_t i = 0; i + 1 < word.size(); ++i) hyphens[i] = found[i + 1];
    return true;
}

// A level's marks for a word (bytes in the dictionary's encoding), with
// the parts of a compound hyphenated by the next level.
bool CompiledPatterns::hyphenate(std::size_t level_index, std::string_view word, std::string &hyphens,
                                 const Minima &minima) const
{
    const LevelRecord &level = levels_[level_index];
    if (!run(level, word, hyphens)) return false;
    if (level_index + 1 < levels_.size() && !hyphenate_parts(level_index, word, hyphens, minima)) return false;
    const bool utf8 = level.utf8 != 0;
    if (!minima.word_start) keep_left(utf8, word, hyphens, minima.compound_left);
    if (!minima.word_end) keep_right(utf8, word, hyphens, minima.compound_right);
    return true;
}

// The parts between the boundaries that a level's patterns marked, each
// hyphenated as a word of its own (a shorter one, so this ends) whose ends
// inside the word keep the compound minima; a word with no boundary goes
// to the next level whole.
bool CompiledPatterns::hyphenate_parts(std::size_t level_index, std::string_view word, std::string &hyphens,
                                       const Minima &minima) const
{
    const std::string prepared = digits_as_boundaries(word);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const bool boundary = (hyphens[i] & 1) != 0;
        if (!boundary && !(begin > 0 && i + 1 == word.size())) continue;
        if (i > begin) {
            Minima part = minima;
            part.word_start = begin == 0 && minima.word_start;
            part.word_end = !boundary && minima.word_end;
            const bool whole = begin == 0 && i + 1 == word.size();
            std::string marks;
            if (!hyphenate(whole ? level_index + 1 : level_index,
                           std::string_view(prepared).substr(begin, i - begin + 1), marks, part))
                return false;
            for (std::size_t j = 0; j < i - begin; ++j) hyphens[begin + j] = marks[j];
        }
        begin = i + 1;
    }
    return begin != 0 || hyphenate(level_index + 1, word, hyphens, minima);
}

// No hyphen next to the strings the dictionary names (a hyphen, an
// apostrophe): neither before nor inside the end of one.
void CompiledPatterns::clear_nohyphen(std::string_view word, std::string &hyphens, bool &bad) const
{
    const LevelRecord &level = levels_[0];
    const char *name = string(level.nohyphen, bad);
    for (std::int32_t n = 0; name && !bad && n <= level.nohyphenl; ++n) {
        const std::size_t length = std::strlen(name);
        if (length > 0) {
            for (std::size_t at = word.find(name); at != std::string_view::npos; at = word.find(name, at + 1)) {
                hyphens[at + length - 1] = '0';
                if (at > 0) hyphens[at - 1] = '0';
            }
        }
        const std::size_t next =
            static_cast<std::size_t>(name - reinterpret_cast<const char *>(bytes_.data())) + length + 1;
        if (n < level.nohyphenl) name = next < bytes_.size() ? string(static_cast<std::uint32_t>(next), bad) : nullptr;
    }
}

bool CompiledPatterns::marks(std::string_view word, std::string &marks, int left_min, int right_min,
                             int compound_left_min, int compound_right_min) const
{
    marks.clear();
    const LevelRecord &top = levels_[0];
    const auto larger = [](int given, char own) { return given > own ? given : own; };
    const int left = larger(left_min, top.lhmin), right = larger(right_min, top.rhmin);
    const Minima minima{larger(compound_left_min, top.clhmin), larger(compound_right_min, top.crhmin), true, true};
    std::string hyphens;
    if (word.empty() || !hyphenate(0, word, hyphens, minima)) return false;
    keep_left(utf8(), word, hyphens, left > 0 ? left : 2);
    keep_right(utf8(), word, hyphens, right > 0 ? right : 2);
    bool bad = false;
    clear_nohyphen(word, hyphens, bad);
    if (bad) return false;
    if (!utf8()) {
        marks = hyphens;
        return true;
    }
    // One mark a character: that of its last byte.
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (!continues(word[i])) marks += '0';
        if (!marks.empty()) marks.back() = hyphens[i];
    }
    return true;
}

} // namespace inkview::hyphenation
