// The words of running text that may take a hyphen: letters of a script
// that writes hyphens, outside the names of code, addresses and numbers.
#include "text/hyphen_places.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace inkview {

namespace {

bool writes_hyphens(UScriptCode script)
{
    return script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC;
}

bool is_letter(std::uint32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK)) != 0; }

// Whether characters [a, b), which hold no space, are a word that may take
// hyphens: not a URL, a path, a domain name or an e-mail address, no digits,
// no soft hyphens of the author's, and none of the signs of code and markup
// (key="value", snake_case, <tag>, {braces}), where an added hyphen would
// read as part of the name.
bool hyphenable_token(const Paragraph &p, std::uint32_t a, std::uint32_t b)
{
    const auto lower = [&](std::uint32_t i) { return i < b && p.characters[i] < 0x80 ? p.characters[i] | 0x20 : 0u; };
    if (b - a >= 4 && lower(a) == 'w' && lower(a + 1) == 'w' && lower(a + 2) == 'w' && p.characters[a + 3] == '.')
        return false;
    for (std::uint32_t i = a; i < b; ++i) {
        const std::uint32_t c = p.characters[i];
        if (c == '@' || c == '/' || c == '\\' || c == soft_hyphen || u_isdigit(static_cast<UChar32>(c))) return false;
        if (c == '=' || c == '_' || c == '<' || c == '>' || c == '{' || c == '}') return false;
        if ((c == '.' || c == ':') && i + 1 < b && is_letter(p.characters[i + 1])) return false;
    }
    return true;
}
} // namespace

HyphenPlaces hyphen_places(const Paragraph &p, const Hyphenator *hyphenator)
{
    const auto n = static_cast<std::uint32_t>(p.size());
    HyphenPlaces out;
    out.forced.assign(n + 1, 0);
    out.hyphenator = hyphenator;
    for (std::uint32_t a = 0; a < n;) {
        if (p.is_space(a)) {
            ++a;
            continue;
        }
        std::uint32_t b = a;
        while (b < n && !p.is_space(b)) ++b;
        if (hyphenable_token(p, a, b)) {
            for (std::uint32_t i = a; i < b;) {
                if (!is_letter(p.characters[i])) {
                    ++i;
                    continue;
                }
                std::uint32_t j = i;
                while (j < b && is_letter(p.characters[j])) ++j;
                UErrorCode status = U_ZERO_ERROR;
                if (j - i >= 2 && writes_hyphens(uscript_getScript(static_cast<UChar32>(p.characters[i]), &status))) {
                    for (std::uint32_t q = i + 1; q < j; ++q) out.forced[q] = p.starts_cluster(q);
                    out.words.emplace_back(i, j);
                }
                i = j;
            }
        }
        a = b;
    }
    return out;
}
} // namespace inkview
