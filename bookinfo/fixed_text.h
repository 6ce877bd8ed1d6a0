// Fixed-capacity byte texts: the program keeps its texts in static arrays
// whose sizes are part of its design. Every write keeps the terminator and
// cuts what does not fit at a UTF-8 character boundary, so no input can
// write past a field or leave half a character at its end.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace text {

// The longest prefix of value that fits in limit bytes without splitting a
// UTF-8 sequence (continuation bytes are 10xxxxxx).
inline std::size_t fitting_prefix(std::string_view value, std::size_t limit)
{
    if (value.size() <= limit) return value.size();
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

inline std::size_t length(std::span<const char> field)
{
    const void *end = std::memchr(field.data(), 0, field.size());
    return end ? static_cast<std::size_t>(static_cast<const char *>(end) - field.data()) : field.size();
}

// field = value, cut to fit.
inline void assign(std::span<char> field, std::string_view value)
{
    if (field.empty()) return;
    const std::size_t n = fitting_prefix(value, field.size() - 1);
    std::memmove(field.data(), value.data(), n);
    field[n] = '\0';
}

// field += value, cut to fit.
inline void append(std::span<char> field, std::string_view value)
{
    if (field.empty()) return;
    std::size_t used = length(field);
    if (used >= field.size()) used = field.size() - 1;
    const std::size_t n = fitting_prefix(value, field.size() - 1 - used);
    std::memmove(field.data() + used, value.data(), n);
    field[used + n] = '\0';
}

inline bool empty(std::span<const char> field) { return field.empty() || field[0] == '\0'; }

// White space as the C locale has it: space, tab, line feed, vertical tab,
// form feed, carriage return. Never the locale's, whatever it is set to.
inline bool is_space(char byte) { return byte == ' ' || (byte >= '\t' && byte <= '\r'); }

} // namespace text
