// Matching in the compiled bytes against libhyphen reading the file, word
// by word: the words each dictionary's patterns spell (and pairs of them
// joined, as compounds), and words at the edges of the rules; damaged
// records that a word reaches give no places, never a read outside the
// bytes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hyphen_words.h"
#include "text/compiled_hyphenation.h"
#include "text/compiled_patterns.h"
#include "text/hyphenation.h"

namespace {

using namespace hyphen_words;

// German's file takes libhyphen seconds to read: it is compared in the
// corpus test, and in the build.
TEST(CompiledPatterns, GiveLibhyphensPlacesForTheDictionaryWords)
{
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files) {
        if (std::string_view(row.language) == "de") continue;
        const std::set<Word> words = pattern_words(row);
        EXPECT_GT(words.size(), 100u) << row.language;
        EXPECT_GT(compare(row, words), 50) << row.language;
    }
}

// Ligatures count as libhyphen counts them near a word's start, and words
// of one letter, of the longest length and beyond it.
TEST(CompiledPatterns, GiveLibhyphensPlacesAtTheEdges)
{
    const char *texts[] = {
        "\uFB01nally \uFB03ciency \uFB00ects \uFB02ourish \uFB04ing \uFB05ory \uFB06ep a"
        " af\uFB01nity e\uFB03cient \uFB00effin \uFB01effin \uFB02effin \uFB03effin \uFB04effin \uFB05effin"
        " \uFB06effin",
        "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijkl"
        " abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklm",
        "Donaudampfschifffahrtsgesellschaft Leuchtturmw\u00E4rterin Stra\u00DFenbahn"};
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files) {
        if (std::string_view(row.language) == "de") continue;
        std::set<Word> words;
        for (const char *text : texts) add_words(decoded(text, true), words);
        words.insert(Word{'a'});
        compare(row, words);
    }
}

// A record that a word reaches but that points outside the bytes, or a
// chain of fallback states that does not end, gives no places.
TEST(CompiledPatterns, DamagedRecordsGiveNoPlaces)
{
    using inkview::hyphenation::LevelRecord;
    using inkview::hyphenation::StateRecord;
    const inkview::hyphenation::Compiled *compiled = inkview::Hyphenator::compiled_for(inkview::hyphenation_files[0]);
    ASSERT_NE(compiled, nullptr);
    const std::vector<unsigned char> whole(compiled->bytes, compiled->bytes + compiled->size);
    // Every state of every level, changed by a damage.
    const auto each_state = [](std::vector<unsigned char> &bytes, auto change) {
        for (std::uint32_t offset = 0;;) {
            LevelRecord level;
            std::memcpy(&level, bytes.data() + offset, sizeof level);
            for (std::int32_t i = 0; i < level.num_states; ++i) {
                StateRecord state;
                unsigned char *at = bytes.data() + level.states + static_cast<std::size_t>(i) * sizeof state;
                std::memcpy(&state, at, sizeof state);
                change(state);
                std::memcpy(at, &state, sizeof state);
            }
            if (level.next == 0) return;
            offset = level.next;
        }
    };
    struct Damage {
        const char *name;
        void (*change)(StateRecord &);
    };
    const Damage damages[] = {
        {"transitions_past_the_end", [](StateRecord &state) { state.trans = 0xFFFFFFF0u; }},
        {"too_many_transitions", [](StateRecord &state) { state.num_trans = 0x7FFFFFFF; }},
        {"fallback_out_of_range", [](StateRecord &state) { state.num_trans = 0, state.fallback_state = 0x7FFFFFF; }},
        {"fallback_to_itself", [](StateRecord &state) { state.num_trans = 0, state.fallback_state = 0; }},
        {"match_past_the_end", [](StateRecord &state) { state.match = 0xFFFFFFF0u; }},
    };
    for (const Damage &damage : damages) {
        std::vector<unsigned char> bytes = whole;
        each_state(bytes, damage.change);
        const auto patterns = inkview::hyphenation::CompiledPatterns::open(bytes);
        ASSERT_TRUE(patterns.has_value()) << damage.name;
        std::string marks = "unchanged";
        EXPECT_FALSE(patterns->marks("hyphenation", marks, 2, 2, 2, 2)) << damage.name;
        EXPECT_TRUE(marks.empty()) << damage.name;
    }
    const auto intact = inkview::hyphenation::CompiledPatterns::open(whole);
    ASSERT_TRUE(intact.has_value());
    std::string marks;
    EXPECT_TRUE(intact->marks("hyphenation", marks, 2, 2, 2, 2));
    std::string odd;
    for (const char mark : marks) odd += (mark & 1) ? '-' : '.';
    EXPECT_EQ(odd, ".-...-....."); // hy-phen-ation
}

} // namespace
