// libhyphen takes a word in its dictionary's encoding, in lower case, and
// marks the places after which a hyphen may go with odd numbers, counted in
// characters. Dictionaries in UTF-8 and ISO 8859-1 are read (Debian's are
// one or the other); a word that the dictionary's encoding cannot hold is
// left whole.
#include "text/hyphenation.h"

#include <hyphen.h>
#include <unicode/uchar.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace inkview {

struct Hyphenator::Dictionary {
    HyphenDict *patterns = nullptr;
    bool utf8 = true;
};

Hyphenator::Hyphenator(Dictionary *dictionary) : dictionary_(dictionary) {}

Hyphenator::~Hyphenator()
{
    hnj_hyphen_free(dictionary_->patterns);
    delete dictionary_;
}

std::unique_ptr<Hyphenator> Hyphenator::load(const std::string &path)
{
    HyphenDict *patterns = hnj_hyphen_load(path.c_str());
    if (!patterns) return nullptr;
    const std::string_view charset(patterns->cset);
    const bool latin1 = charset.starts_with("ISO8859-1") || charset.starts_with("ISO-8859-1");
    if (!patterns->utf8 && !latin1) {
        hnj_hyphen_free(patterns);
        return nullptr;
    }
    return std::unique_ptr<Hyphenator>(new Hyphenator(new Dictionary{patterns, patterns->utf8 != 0}));
}

const Hyphenator *Hyphenator::for_language(std::string_view language)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Hyphenator>, std::less<>> loaded;
    const HyphenationFile *file = &hyphenation_files[0];
    const std::string_view code = language.substr(0, 2);
    for (const HyphenationFile &row : hyphenation_files) {
        const std::string_view name(row.language);
        bool same = code.size() == name.size();
        for (std::size_t i = 0; same && i < name.size(); ++i)
            same = (code[i] | 0x20) == name[i]; // "FR" and "fr" alike
        if (same) file = &row;
    }
    const std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.find(file->language);
    if (found == loaded.end())
        found = loaded.emplace(file->language, load(std::string(hyphenation_folder) + "/" + file->file)).first;
    return found->second.get();
}

void Hyphenator::points(const std::uint32_t *letters, std::size_t count, std::vector<std::uint8_t> &points) const
{
    points.assign(count, 0);
    if (count < 2 || count > longest_word) return;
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
