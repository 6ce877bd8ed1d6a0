// ASCII case folding, for the names and keywords of the formats read
// (entry names, media types, encodings, URL schemes): only A to Z fold, so
// that no locale and no UTF-8 byte changes a comparison.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace helpers {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) c = ascii_lower(c);
    return out;
}

// Equal in any letter case.
constexpr bool equal_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

constexpr bool ends_with_nocase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && equal_nocase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace helpers
