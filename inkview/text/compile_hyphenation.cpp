// compile_hyphenation OUTPUT.cpp FOLDER: run by the build. Reads each
// dictionary of the hyphenation table with libhyphen, writes its state
// machine as compiled bytes (compiled_hyphenation.h) to FOLDER/<language>.bin,
// checks that the bytes rebuild the same machine and that matching in them
// gives libhyphen's places for every word of the dictionary's patterns and
// for words made of their pieces, and writes OUTPUT.cpp,
// which puts the bytes into the library (the assembler's .incbin) with
// the size and modification time of each file they came from. A
// dictionary that is not installed, or that has replacement patterns
// (which the library's matching leaves to libhyphen), is left out: the
// library then reads the file at run time. Exit status 1 on any failure.
#include "text/compiled_hyphenation.h"
#include "text/compiled_patterns.h"
#include "text/hyphenation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <fstream>
#include <string>
#include <vector>

#include <hyphen.h>
#include <sys/stat.h>

namespace {

using namespace inkview::hyphenation;

class Writer {
public:
    std::uint32_t reserve(std::size_t size, std::size_t align)
    {
        while (bytes.size() % align) bytes.push_back(0);
        const auto at = static_cast<std::uint32_t>(bytes.size());
        bytes.resize(bytes.size() + size);
        return at;
    }
    template <typename Record> void put(std::uint32_t at, const Record &record)
    {
        std::memcpy(bytes.data() + at, &record, sizeof record);
    }
    // count NUL-terminated strings one after the other.
    std::uint32_t strings(const char *first, int count)
    {
        if (!first) return no_string;
        const auto at = static_cast<std::uint32_t>(bytes.size());
        for (int i = 0; i < count; ++i) {
            const std::size_t length = std::strlen(first) + 1;
            bytes.insert(bytes.end(), first, first + length);
            first += length;
        }
        return at;
    }
    std::vector<unsigned char> bytes;
};

void write_level(Writer &out, const HyphenDict &dict, std::uint32_t at)
{
    LevelRecord level;
    level.num_states = dict.num_states;
    level.utf8 = dict.utf8;
    level.nohyphenl = dict.nohyphenl;
    level.lhmin = dict.lhmin;
    level.rhmin = dict.rhmin;
    level.clhmin = dict.clhmin;
    level.crhmin = dict.crhmin;
    std::memcpy(level.cset, dict.cset, sizeof level.cset);
    level.states = out.reserve(sizeof(StateRecord) * static_cast<std::size_t>(dict.num_states), 8);
    for (int i = 0; i < dict.num_states; ++i) {
        const HyphenState &state = dict.states[i];
        StateRecord record;
        record.fallback_state = state.fallback_state;
        record.num_trans = state.num_trans;
        // Without a replacement, libhyphen leaves these unset.
        record.replindex = state.repl ? state.replindex : 0;
        record.replcut = state.repl ? state.replcut : 0;
        record.trans = out.reserve(sizeof(HyphenTrans) * static_cast<std::size_t>(state.num_trans), 8);
        // One transition at a time, so that the padding is zero and the
        // bytes are the same whichever machine compiles them.
        for (int t = 0; t < state.num_trans; ++t) {
            HyphenTrans transition;
            std::memset(&transition, 0, sizeof transition);
            transition.ch = state.trans[t].ch;
            transition.new_state = state.trans[t].new_state;
            std::memcpy(out.bytes.data() + record.trans + static_cast<std::size_t>(t) * sizeof transition, &transition,
                        sizeof transition);
        }
        record.match = out.strings(state.match, 1);
        record.repl = out.strings(state.repl, 1);
        out.put(level.states + static_cast<std::uint32_t>(static_cast<std::size_t>(i) * sizeof record), record);
    }
    level.nohyphen = out.strings(dict.nohyphen, dict.nohyphenl + 1);
    if (dict.nextlevel) {
        level.next = out.reserve(sizeof(LevelRecord), 8);
        write_level(out, *dict.nextlevel, level.next);
    }
    out.put(at, level);
}

bool same_string(const char *a, const char *b) { return (!a && !b) || (a && b && std::strcmp(a, b) == 0); }

// Whether two machines are the same, level by level and state by state.
bool same(const HyphenDict *a, const HyphenDict *b)
{
    for (; a && b; a = a->nextlevel, b = b->nextlevel) {
        if (a->num_states != b->num_states || a->utf8 != b->utf8 || a->lhmin != b->lhmin || a->rhmin != b->rhmin ||
            a->clhmin != b->clhmin || a->crhmin != b->crhmin || a->nohyphenl != b->nohyphenl ||
            std::strncmp(a->cset, b->cset, sizeof a->cset) != 0 || !same_string(a->nohyphen, b->nohyphen))
            return false;
        for (int i = 0; i < a->num_states; ++i) {
            const HyphenState &x = a->states[i], &y = b->states[i];
            if (!same_string(x.match, y.match) || !same_string(x.repl, y.repl) ||
                (x.repl && (x.replindex != y.replindex || x.replcut != y.replcut)) ||
                x.fallback_state != y.fallback_state || x.num_trans != y.num_trans)
                return false;
            for (int t = 0; t < x.num_trans; ++t)
                if (x.trans[t].ch != y.trans[t].ch || x.trans[t].new_state != y.trans[t].new_state) return false;
        }
    }
    return !a && !b;
}

bool has_replacements(const HyphenDict *dict)
{
    for (; dict; dict = dict->nextlevel)
        for (int i = 0; i < dict->num_states; ++i)
            if (dict->states[i].repl) return true;
    return false;
}

// The words a dictionary's patterns spell (digits and word boundaries
// left out), and each joined with the next: the words whose places the
// patterns decide, and compounds of them.
std::vector<std::string> words_of(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> words;
    std::string line;
    while (std::getline(file, line)) {
        std::string word;
        for (const char c : line)
            if ((c < '0' || c > '9') && c != '.' && c != '\r') word += c;
        const bool keyword = !word.empty() && word[0] >= 'A' && word[0] <= 'Z';
        if (word.size() >= 2 && word.size() < 60 && !keyword && word[0] != '#' && word.find(' ') == std::string::npos)
            words.push_back(word);
    }
    const std::size_t single = words.size();
    for (std::size_t i = 0; i + 1 < single; i += 3) words.push_back(words[i] + words[i + 1]);
    return words;
}

// Whether matching in the compiled bytes gives libhyphen's places for
// every word of the dictionary.
bool matches_libhyphen(HyphenDict *dict, std::span<const unsigned char> bytes, const std::string &path)
{
    const std::optional<CompiledPatterns> patterns = CompiledPatterns::open(bytes);
    if (!patterns) return false;
    for (std::string word : words_of(path)) {
        if (word.size() == 1) continue;
        std::vector<char> marks(word.size() + 5, 0);
        char **replacements = nullptr;
        int *positions = nullptr, *cuts = nullptr;
        const int failed = hnj_hyphen_hyphenate3(dict, word.data(), static_cast<int>(word.size()), marks.data(),
                                                 nullptr, &replacements, &positions, &cuts, 2, 2, 2, 2);
        std::string ours;
        const bool matched = patterns->marks(word, ours, 2, 2, 2, 2);
        bool same = failed == 0 && matched && !replacements;
        for (std::size_t i = 0; same && i < ours.size(); ++i) same = ((marks[i] ^ ours[i]) & 1) == 0;
        std::free(positions);
        std::free(cuts);
        if (!same) {
            std::fprintf(stderr, "compile_hyphenation: %s: \"%s\" is hyphenated %s by libhyphen, %s in the bytes\n",
                         path.c_str(), word.c_str(), marks.data(), ours.c_str());
            return false;
        }
    }
    return true;
}

struct Entry {
    std::string language, bin;
    std::uint64_t size = 0;
    std::int64_t mtime = 0;
};

bool compile(const inkview::HyphenationFile &row, const std::string &folder, std::vector<Entry> &entries)
{
    const std::string path = std::string(inkview::hyphenation_folder) + "/" + row.file;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        std::fprintf(stderr, "compile_hyphenation: %s is not installed; it is read at run time if it appears\n",
                     path.c_str());
        return true;
    }
    HyphenDict *dict = hnj_hyphen_load(path.c_str());
    if (!dict) {
        std::fprintf(stderr, "compile_hyphenation: libhyphen cannot read %s\n", path.c_str());
        return false;
    }
    if (has_replacements(dict)) {
        std::fprintf(stderr, "compile_hyphenation: %s has replacement patterns; it is read at run time\n",
                     path.c_str());
        hnj_hyphen_free(dict);
        return true;
    }
    Writer out;
    write_level(out, *dict, out.reserve(sizeof(LevelRecord), 8));
    const RebuiltPtr rebuilt = rebuild(out.bytes);
    const bool ok = rebuilt && same(dict, dictionary_of(*rebuilt)) && matches_libhyphen(dict, out.bytes, path);
    hnj_hyphen_free(dict);
    if (!ok) {
        std::fprintf(stderr, "compile_hyphenation: the compiled %s does not rebuild the same\n", path.c_str());
        return false;
    }
    Entry entry{row.language, folder + "/" + row.language + ".bin", static_cast<std::uint64_t>(status.st_size),
                static_cast<std::int64_t>(status.st_mtime)};
    std::ofstream bin(entry.bin, std::ios::binary);
    bin.write(reinterpret_cast<const char *>(out.bytes.data()), static_cast<std::streamsize>(out.bytes.size()));
    if (!bin) return false;
    entries.push_back(entry);
    return true;
}

std::string source_of(const std::vector<Entry> &entries)
{
    std::string text = "// Made by compile_hyphenation: the hyphenation dictionaries compiled.\n"
                       "#include \"text/compiled_hyphenation.h\"\n\n";
    for (const Entry &entry : entries)
        text += "asm(\".section .rodata\\n.balign 8\\n.globl inkview_hyphenation_" + entry.language +
                "\\ninkview_hyphenation_" + entry.language + ":\\n.incbin \\\"" + entry.bin +
                "\\\"\\n.globl inkview_hyphenation_" + entry.language + "_end\\ninkview_hyphenation_" + entry.language +
                "_end:\\n.previous\\n\");\n"
                "extern \"C\" const unsigned char inkview_hyphenation_" +
                entry.language + "[], inkview_hyphenation_" + entry.language + "_end[];\n";
    text += "\nnamespace inkview::hyphenation {\n\nstd::span<const Compiled> compiled_dictionaries()\n{\n";
    if (entries.empty()) return text + "    return {};\n}\n\n} // namespace inkview::hyphenation\n";
    text += "    static const Compiled compiled[] = {\n";
    for (const Entry &entry : entries)
        text += "        {\"" + entry.language + "\", " + std::to_string(entry.size) + "u, " +
                std::to_string(entry.mtime) + ", inkview_hyphenation_" + entry.language +
                ",\n         static_cast<std::size_t>(inkview_hyphenation_" + entry.language +
                "_end - inkview_hyphenation_" + entry.language + ")},\n";
    return text + "    };\n    return compiled;\n}\n\n} // namespace inkview::hyphenation\n";
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: compile_hyphenation OUTPUT.cpp FOLDER\n");
        return 2;
    }
    std::vector<Entry> entries;
    for (const inkview::HyphenationFile &row : inkview::hyphenation_files)
        if (!compile(row, argv[2], entries)) return 1;
    std::ofstream source(argv[1]);
    source << source_of(entries);
    return source ? 0 : 1;
}
