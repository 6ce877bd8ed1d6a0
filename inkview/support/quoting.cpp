/*
 * Puts text in double quotes on one line, escaping backslashes, quotes and ASCII control bytes;
 * bytes from 0x80 up pass unchanged, so UTF-8 survives.
 */
#include "support/quoting.h"

#include <cstdio>

namespace inkview {

std::string quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, 0xC3 would be negative, pass the < 0x20 test and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                // Byte 0x1B gives \x1B, four characters and a NUL.
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

} // namespace inkview
