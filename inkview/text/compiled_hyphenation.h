// Hyphenation dictionaries compiled at build time. libhyphen reads a
// dictionary's patterns into a state machine, which for German takes over
// a second; the build does that once (compile_hyphenation.cpp) and keeps
// the machine as bytes in the library, where a run matches words in place
// (compiled_patterns.h), touching only the states a word passes through;
// rebuild() makes libhyphen's own structures from them again, for the
// build's check that the bytes hold the same machine. A compiled
// dictionary is used only while the file it was compiled from has the same
// size and modification time; otherwise the file itself is read.
//
// The bytes: for each level of the dictionary (libhyphen's NEXTLEVEL), a
// level record, then its state records, each state's transitions as
// libhyphen's HyphenTrans (a char and an int: the same layout on every
// target this is built for), and the strings, NUL-terminated; offsets are
// from the first byte. Internal to inkview.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

struct _HyphenDict;

namespace inkview::hyphenation {

inline constexpr std::uint32_t no_string = 0xFFFFFFFF;

struct LevelRecord {
    std::uint32_t states = 0; // offset of the first state record
    std::int32_t num_states = 0;
    std::int32_t utf8 = 0;
    std::int32_t nohyphenl = 0;
    std::uint32_t nohyphen = no_string;
    std::uint32_t next = 0; // offset of the next level, 0 for none
    char lhmin = 0, rhmin = 0, clhmin = 0, crhmin = 0;
    char cset[20] = {};
};

struct StateRecord {
    std::uint32_t match = no_string;
    std::uint32_t repl = no_string;
    std::uint32_t trans = 0; // offset of num_trans HyphenTrans
    std::int32_t fallback_state = 0;
    std::int32_t num_trans = 0;
    signed char replindex = 0, replcut = 0;
    char padding[2] = {};
};

// A dictionary the build compiled: its language (a row of
// hyphenation_files), the size and modification time of the file it came
// from, and its bytes.
struct Compiled {
    const char *language;
    std::uint64_t source_size;
    std::int64_t source_mtime;
    const unsigned char *bytes;
    std::size_t size;
};

// The dictionaries compiled into this build (hyphenation_data.cpp, made by
// compile_hyphenation).
std::span<const Compiled> compiled_dictionaries();

// libhyphen's dictionary rebuilt from compiled bytes, pointing into them;
// null when the bytes do not hold one.
struct Rebuilt;
struct RebuiltDeleter {
    void operator()(Rebuilt *rebuilt) const;
};
using RebuiltPtr = std::unique_ptr<Rebuilt, RebuiltDeleter>;
RebuiltPtr rebuild(std::span<const unsigned char> bytes);
_HyphenDict *dictionary_of(Rebuilt &rebuilt);

} // namespace inkview::hyphenation
