// Hyphenation of running text: libhyphen with the TeX patterns that Debian's
// hyphen-* packages install, one dictionary per language, each at the fixed
// path of its package (nothing else on the machine is looked at). English
// serves a language without a dictionary here, and when no dictionary can be
// read at all the text is simply not hyphenated. Internal to inkview.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace inkview {

namespace hyphenation {
struct Compiled;
}
struct HyphenationFile;

// A hyphenation dictionary of the table below, or one loaded from a file.
class Hyphenator {
public:
    // The dictionary of a language code ("en", "fr", "de_CH", "pt-BR"),
    // matched on its first two letters; English for a code not in the
    // table. Made once a process and read when a word is first hyphenated,
    // from the build's compiled bytes while they match the file; null when
    // its file cannot be read.
    static const Hyphenator *for_language(std::string_view language);
    // A dictionary file in libhyphen's format (UTF-8 or ISO 8859-1), read
    // now; null when it cannot be read.
    static std::unique_ptr<Hyphenator> load(const std::string &path);
    // A dictionary file read when first needed, from `compiled` when given
    // (bytes that do not rebuild a dictionary fall back to the file).
    static std::unique_ptr<Hyphenator> lazily(const std::string &path, const hyphenation::Compiled *compiled);
    // The build's compiled bytes of a table file, while the installed file
    // has the size and modification time that they were compiled from.
    static const hyphenation::Compiled *compiled_for(const HyphenationFile &file);

    // Whether the dictionary has been read yet, and whether from compiled
    // bytes.
    bool read() const;
    bool from_compiled_bytes() const;

    ~Hyphenator();
    Hyphenator(const Hyphenator &) = delete;
    Hyphenator &operator=(const Hyphenator &) = delete;

    // The places inside a word of letters (code points, as written; case is
    // ignored) where a line may break with a hyphen: points[i] is set for a
    // break after letter i. Only the patterns' standard points count, never
    // one that would change the spelling. Words longer than longest_word
    // are left whole.
    void points(const std::uint32_t *letters, std::size_t count, std::vector<std::uint8_t> &points) const;

    static constexpr std::size_t longest_word = 64;

private:
    // points() of a word not remembered: `points` holds count zeros.
    void look_up(const std::uint32_t *letters, std::size_t count, std::vector<std::uint8_t> &points) const;
    struct Dictionary;
    explicit Hyphenator(Dictionary *dictionary);
    Dictionary *dictionary_;
};

// The hyphenation dictionaries: a language, the file, where its Debian
// package installs it, and the package (tools/install-deps installs them).
struct HyphenationFile {
    const char *language;
    const char *file;
    const char *package;
};

inline constexpr const char *hyphenation_folder = "/usr/share/hyphen";

inline constexpr HyphenationFile hyphenation_files[] = {
    {"en", "hyph_en_US.dic", "hyphen-en-us"}, // the first row serves every other language
    {"fr", "hyph_fr.dic", "hyphen-fr"},       {"de", "hyph_de_DE.dic", "hyphen-de"},
    {"es", "hyph_es_ES.dic", "hyphen-es"},    {"it", "hyph_it_IT.dic", "hyphen-it"},
};

} // namespace inkview
