// The picture formats the project reads, one row each: the first bytes
// that tell it, the extensions an href to it ends in, and the project's
// gray decoder that reads it (none for the formats the host library reads
// with a library of their own). The sniffer, togray's and the host's
// dispatch and the cover lookup all read this table, so that a new format
// is its decoder's file and one row. Header only, beside the helpers' own
// headers: a program that sniffs at run time links the gray decoders the
// rows name.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "graydecoders.h"
#include "helpers/ascii.h"

namespace picture_format {

enum class Format { unknown, gif, bmp, tiff, jpeg, png, svg };

namespace detail {

constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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
        if (text[i] == '[')
            subset = true;
        else if (text[i] == ']')
            subset = false;
        else if (text[i] == '>' && !subset)
            return i + 1;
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
        if (rest.starts_with("<?"))
            at = after(text, at, "?>");
        else if (rest.starts_with("<!--"))
            at = after(text, at + 4, "-->");
        else if (rest.starts_with("<!DOCTYPE"))
            at = after_doctype(text, at);
        else if (rest.starts_with("<svg"))
            return rest.size() > 4 && (is_space(rest[4]) || rest[4] == '>' || rest[4] == '/');
        else
            return false;
    }
    return false;
}

} // namespace detail

// A gray decoder's entry points (graydecoders.h).
using FromMemory = ibitmap *(*)(const void *data, std::size_t size, const gray_options *options, gray_status *status);
using FromFile = ibitmap *(*)(const char *path);

struct FormatRow {
    Format format;
    std::string_view key;                       // "gif": togray's --format
    std::string_view name;                      // "GIF": in reasons
    std::array<std::string_view, 4> signatures; // the first bytes, any one of them
    bool (*told_by)(std::string_view head);     // else what tells it (SVG: its root element)
    std::array<std::string_view, 2> extensions; // of an href, in any letter case
    FromMemory from_memory;                     // the project's decoder; null: a library reads it
    FromFile from_file;
};

using namespace std::string_view_literals;

// GIF "GIF8" (the decoder itself judges the version), BMP "BM", TIFF and
// BigTIFF in either byte order, JPEG, PNG, and SVG by its root element, in
// the order tried.
inline constexpr FormatRow formats[] = {
    {Format::gif, "gif", "GIF", {"GIF8"sv}, nullptr, {".gif"sv}, lzw_to_gray_from_memory, lzw_to_gray},
    {Format::bmp, "bmp", "BMP", {"BM"sv}, nullptr, {".bmp"sv}, dib_to_gray_from_memory, dib_to_gray},
    {Format::tiff,
     "tiff",
     "TIFF",
     {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv},
     nullptr,
     {".tif"sv, ".tiff"sv},
     tagged_to_gray_from_memory,
     tagged_to_gray},
    {Format::jpeg, "jpeg", "JPEG", {"\xFF\xD8\xFF"sv}, nullptr, {".jpg"sv, ".jpeg"sv}, nullptr, nullptr},
    {Format::png, "png", "PNG", {"\x89PNG\r\n\x1A\n"sv}, nullptr, {".png"sv}, nullptr, nullptr},
    {Format::svg, "svg", "SVG", {}, detail::is_svg, {".svg"sv}, nullptr, nullptr},
};

constexpr bool tells(const FormatRow &row, std::string_view head)
{
    for (const std::string_view signature : row.signatures)
        if (!signature.empty() && head.starts_with(signature)) return true;
    return row.told_by && row.told_by(head);
}

// The row of the first format of the table that head tells, or null. An
// SVG is recognised only when the whole prolog lies in `head`.
constexpr const FormatRow *row_told_by(std::string_view head, std::span<const FormatRow> table = formats)
{
    for (const FormatRow &row : table)
        if (tells(row, head)) return &row;
    return nullptr;
}

constexpr Format sniff(std::string_view head)
{
    const FormatRow *row = row_told_by(head);
    return row ? row->format : Format::unknown;
}

inline Format sniff(const void *bytes, std::size_t size)
{
    return sniff(std::string_view(static_cast<const char *>(bytes), size));
}

// The row of a format of the table, or null.
constexpr const FormatRow *row_of(Format format, std::span<const FormatRow> table = formats)
{
    for (const FormatRow &row : table)
        if (row.format == format) return &row;
    return nullptr;
}

// The row whose key is `key` ("gif"), or null.
constexpr const FormatRow *row_keyed(std::string_view key, std::span<const FormatRow> table = formats)
{
    for (const FormatRow &row : table)
        if (row.key == key) return &row;
    return nullptr;
}

// Whether head starts as a format does, read from the table while
// compiling: code that calls it alone links no decoder.
template <Format format> constexpr bool starts_as(std::string_view head)
{
    constexpr FormatRow row = *row_of(format);
    return tells(row, head);
}

// Whether an href ends in the extension of a format of the table, in any
// letter case.
constexpr bool has_picture_extension(std::string_view href, std::span<const FormatRow> table = formats)
{
    for (const FormatRow &row : table)
        for (const std::string_view extension : row.extensions)
            if (!extension.empty() && helpers::ends_with_nocase(href, extension)) return true;
    return false;
}

} // namespace picture_format
