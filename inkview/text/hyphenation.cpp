// libhyphen takes a word in its dictionary's encoding, in lower case, and
// marks the places after which a hyphen may go with odd numbers, counted in
// characters. A dictionary the build compiled (compiled_hyphenation.h) is
// matched in its bytes as they lie in the library (compiled_patterns.h);
// another is read by libhyphen from its file when a word is first
// hyphenated with it. Dictionaries in UTF-8 and ISO 8859-1 are read
// (Debian's are one or the other); a word that the dictionary's encoding
// cannot hold is left whole.
#include "text/hyphenation.h"

#include <hyphen.h>
#include <unicode/uchar.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "text/compiled_hyphenation.h"
#include "text/compiled_patterns.h"

namespace inkview {

// A dictionary file, read when first needed: matched in the bytes the
// build compiled it into while the file is the one they came from, else
// read by libhyphen from the file.
struct Hyphenator::Dictionary {
    std::string path;
    const hyphenation::Compiled *compiled = nullptr;
    std::once_flag once;
    std::optional<hyphenation::CompiledPatterns> direct;
    HyphenDict *loaded = nullptr; // libhyphen's own, freed with it
    HyphenDict *patterns = nullptr;
    bool utf8 = true;
    bool usable = false;
    std::atomic<bool> read{false};
    // The places of words already hyphenated, as the letters were given:
    // running text repeats its words. Emptied when full.
    std::mutex remembered_lock;
    std::unordered_map<std::u32string, std::vector<std::uint8_t>> remembered;
    static constexpr std::size_t words_remembered = 2048;

    static bool latin1(std::string_view charset)
    {
        return charset.starts_with("ISO8859-1") || charset.starts_with("ISO-8859-1");
    }

    ~Dictionary()
    {
        if (loaded) hnj_hyphen_free(loaded);
    }

    void read_once()
    {
        std::call_once(once, [this] {
            if (compiled) direct = hyphenation::CompiledPatterns::open({compiled->bytes, compiled->size});
            if (direct) {
                usable = direct->utf8() || latin1(direct->charset());
                utf8 = direct->utf8();
            } else if ((patterns = loaded = hnj_hyphen_load(path.c_str()))) {
                if (!patterns->utf8 && !latin1(patterns->cset))
                    patterns = nullptr;
                else
                    utf8 = patterns->utf8 != 0;
                usable = patterns != nullptr;
            }
            read = true;
        });
    }
};

Hyphenator::Hyphenator(Dictionary *dictionary) : dictionary_(dictionary) {}

Hyphenator::~Hyphenator() { delete dictionary_; }

bool Hyphenator::read() const { return dictionary_->read; }

bool Hyphenator::from_compiled_bytes() const { return dictionary_->direct.has_value(); }

std::unique_ptr<Hyphenator> Hyphenator::load(const std::string &path)
{
    std::unique_ptr<Hyphenator> made = lazily(path, nullptr);
    made->dictionary_->read_once();
    if (!made->dictionary_->usable) return nullptr;
    return made;
}

std::unique_ptr<Hyphenator> Hyphenator::lazily(const std::string &path, const hyphenation::Compiled *compiled)
{
    auto *dictionary = new Dictionary;
    dictionary->path = path;
    dictionary->compiled = compiled;
    return std::unique_ptr<Hyphenator>(new Hyphenator(dictionary));
}

const hyphenation::Compiled *Hyphenator::compiled_for(const HyphenationFile &file)
{
    const std::string path = std::string(hyphenation_folder) + "/" + file.file;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return nullptr;
    for (const hyphenation::Compiled &compiled : hyphenation::compiled_dictionaries())
        if (std::string_view(compiled.language) == file.language &&
            compiled.source_size == static_cast<std::uint64_t>(status.st_size) &&
            compiled.source_mtime == static_cast<std::int64_t>(status.st_mtime))
            return &compiled;
    return nullptr;
}

const Hyphenator *Hyphenator::for_language(std::string_view language)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Hyphenator>, std::less<>> made;
    const HyphenationFile *file = &hyphenation_files[0];
    const std::string_view code = language.substr(0, 2);
    for (const HyphenationFile &row : hyphenation_files) {
        const std::string_view name(row.language);
        bool same = code.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i) same = (code[i] | 0x20) == name[i]; // "FR" and "fr" alike
        if (same) file = &row;
    }
    const std::lock_guard<std::mutex> guard(lock);
    auto found = made.find(file->language);
    if (found == made.end()) {
        const std::string path = std::string(hyphenation_folder) + "/" + file->file;
        std::unique_ptr<Hyphenator> hyphenator;
        if (::access(path.c_str(), R_OK) == 0) hyphenator = lazily(path, compiled_for(*file));
        found = made.emplace(file->language, std::move(hyphenator)).first;
    }
    return found->second.get();
}

void Hyphenator::points(const std::uint32_t *letters, std::size_t count, std::vector<std::uint8_t> &points) const
{
    points.assign(count, 0);
    if (count < 2 || count > longest_word) return;
    std::u32string key(letters, letters + count);
    {
        const std::lock_guard<std::mutex> guard(dictionary_->remembered_lock);
        const auto found = dictionary_->remembered.find(key);
        if (found != dictionary_->remembered.end()) {
            points = found->second;
            return;
        }
    }
    look_up(letters, count, points);
    const std::lock_guard<std::mutex> guard(dictionary_->remembered_lock);
    if (dictionary_->remembered.size() >= Dictionary::words_remembered) dictionary_->remembered.clear();
    dictionary_->remembered.emplace(std::move(key), points);
}

void Hyphenator::look_up(const std::uint32_t *letters, std::size_t count, std::vector<std::uint8_t> &points) const
{
    dictionary_->read_once();
    if (!dictionary_->usable) return;
    std::string word;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<std::uint32_t>(u_tolower(static_cast<UChar32>(letters[i])));
        if (!dictionary_->utf8) {
            if (c > 0xFF) return;
            word += static_cast<char>(c);
        } else if (c < 0x80) {
            word += static_cast<char>(c);
        } else if (c < 0x800) {
            word += static_cast<char>(0xC0 | (c >> 6));
            word += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            word += static_cast<char>(0xE0 | (c >> 12));
            word += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            word += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            word += static_cast<char>(0xF0 | (c >> 18));
            word += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            word += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            word += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (dictionary_->direct) {
        // The same minimum distances as libhyphen is given below.
        std::string marks;
        if (!dictionary_->direct->marks(word, marks, 2, 2, 2, 2)) return;
        for (std::size_t i = 0; i + 1 < count && i < marks.size(); ++i) points[i] = marks[i] & 1;
        return;
    }
    std::vector<char> marks(word.size() + 5, 0);
    char **replacements = nullptr;
    int *positions = nullptr, *cuts = nullptr;
    // The dictionary's own minimum distances from the word's ends apply
    // where they are larger than these.
    const int failed = hnj_hyphen_hyphenate3(dictionary_->patterns, word.data(), static_cast<int>(word.size()),
                                             marks.data(), nullptr, &replacements, &positions, &cuts, 2, 2, 2, 2);
    // Counted in characters: the last one never takes a hyphen.
    for (std::size_t i = 0; failed == 0 && i + 1 < count; ++i)
        if ((marks[i] & 1) && !(replacements && replacements[i])) points[i] = 1;
    if (replacements) {
        for (std::size_t i = 0; i < word.size(); ++i) std::free(replacements[i]);
        std::free(replacements);
    }
    std::free(positions);
    std::free(cuts);
}

} // namespace inkview
