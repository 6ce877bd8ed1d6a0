// Which picture format a file holds, told by its first bytes: the one
// sniffer of the project, used by togray to pick a decoder and by the host
// device library to pick a cover reader. Header only, with no dependency,
// so that every program may include it without linking anything.
#pragma once

#include <cstddef>
#include <string_view>

namespace picture_format {

enum class Format { unknown, gif, bmp, tiff, jpeg, png, svg };

namespace detail {

constexpr bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// What follows the end of the first `close` after `at`, or npos.
constexpr std::size_t after(std::string_view text, std::size_t at, std::string_view close)
{
    const std::size_t end = text.find(close, at);
    return end == std::string_view::npos ? end : end + close.size();
}

// The end of a document type declaration starting at `at`, its internal
// subset in brackets included.
constexpr std::size_t after_doctype(std::string_view text, std::size_t at)
{
    bool subset = false;
    for (std::size_t i = at; i < text.size(); ++i) {
        if (text[i] == '[') subset = true;
        else if (text[i] == ']') subset = false;
        else if (text[i] == '>' && !subset) return i + 1;
    }
    return std::string_view::npos;
}

// An XML document whose root element is <svg>: the byte order mark, the
// XML declaration, comments, processing instructions and the document type
// may come first, nothing else.
constexpr bool is_svg(std::string_view text)
{
    std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        const std::string_view rest = text.substr(at);
        if (rest.starts_with("<?")) at = after(text, at, "?>");
        else if (rest.starts_with("<!--")) at = after(text, at + 4, "-->");
        else if (rest.starts_with("<!DOCTYPE")) at = after_doctype(text, at);
        else if (rest.starts_with("<svg")) return rest.size() > 4 && (is_space(rest[4]) || rest[4] == '>' || rest[4] == '/');
        else return false;
    }
    return false;
}

} // namespace detail

// GIF "GIF8" (the decoder itself judges the version), BMP "BM", TIFF and
// BigTIFF in either byte order, JPEG, PNG, and SVG by its root element.
// An SVG is recognised only when the whole prolog lies in `head`.
constexpr Format sniff(std::string_view head)
{
    using namespace std::string_view_literals;
    if (head.starts_with("GIF8"sv)) return Format::gif;
    if (head.starts_with("BM"sv)) return Format::bmp;
    if (head.starts_with("II*\0"sv) || head.starts_with("MM\0*"sv) || head.starts_with("II+\0"sv) ||
        head.starts_with("MM\0+"sv))
        return Format::tiff;
    if (head.starts_with("\xFF\xD8\xFF"sv)) return Format::jpeg;
    if (head.starts_with("\x89PNG\r\n\x1A\n"sv)) return Format::png;
    if (detail::is_svg(head)) return Format::svg;
    return Format::unknown;
}

inline Format sniff(const void *bytes, std::size_t size)
{
    return sniff(std::string_view(static_cast<const char *>(bytes), size));
}

} // namespace picture_format
