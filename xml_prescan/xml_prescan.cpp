// The scan reads the document through one cursor that only moves forward
// and counts every byte it looks at, so that its work is the report's
// `work` and stays within a few looks a byte: no search restarts from an
// earlier place.
#include "xml_prescan.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <unordered_map>

#include "helpers/ascii.h"

namespace xml_prescan {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ---- Encodings -------------------------------------------------------------

enum class Layout { bytes, utf16_little, utf16_big, refused };

// How the parser will read the bytes, from the first four as libxml2
// guesses it: UTF-16 by its byte order mark or by "<?" spelt in it; UCS-4
// and EBCDIC are refused; anything else is read byte by byte (UTF-8 or
// the single-byte encoding declared).
Layout layout_of(std::string_view document, std::size_t &skip)
{
    skip = 0;
    std::array<unsigned, 4> b{};
    for (std::size_t i = 0; i < b.size() && i < document.size(); ++i) b[i] = static_cast<unsigned char>(document[i]);
    const auto is = [&](unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
        return document.size() >= 4 && b[0] == b0 && b[1] == b1 && b[2] == b2 && b[3] == b3;
    };
    if (is(0, 0, 0, 0x3C) || is(0x3C, 0, 0, 0) || is(0, 0, 0x3C, 0) || is(0, 0x3C, 0, 0) || is(0, 0, 0xFE, 0xFF) ||
        is(0xFF, 0xFE, 0, 0) || is(0, 0, 0xFF, 0xFE) || is(0xFE, 0xFF, 0, 0) || is(0x4C, 0x6F, 0xA7, 0x94))
        return Layout::refused;
    if (document.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        skip = 2;
        return Layout::utf16_big;
    }
    if (document.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        skip = 2;
        return Layout::utf16_little;
    }
    if (is(0, 0x3C, 0, 0x3F)) return Layout::utf16_big;
    if (is(0x3C, 0, 0x3F, 0)) return Layout::utf16_little;
    if (document.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) skip = 3;
    return Layout::bytes;
}

// UTF-16 as one byte per code unit: ASCII as it is, anything else as a
// letter that is no markup. An odd last byte is dropped, as the parser
// cannot read it either.
std::string ascii_view(std::string_view units, bool big_endian)
{
    std::string view;
    view.reserve(units.size() / 2);
    for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
        const unsigned high = static_cast<unsigned char>(units[big_endian ? at : at + 1]);
        const unsigned low = static_cast<unsigned char>(units[big_endian ? at + 1 : at]);
        view += high == 0 && low < 0x80 ? static_cast<char>(low) : 'x';
    }
    return view;
}

// Declared encodings in which every byte below 0x80 is the ASCII character,
// so that the scan sees the markup the parser sees. libxml2 switches to the
// declared encoding for the rest of the document; a UTF-16 document may
// name UTF-16 or UTF-8, which libxml2 keeps reading as UTF-16.
bool declared_encoding_allowed(std::string name, Layout layout)
{
    for (char &c : name) c = helpers::ascii_lower(c);
    if (name == "utf-8" || name == "utf8" || name == "utf-16" || name == "utf16") return true;
    if (layout == Layout::utf16_little) return name == "utf-16le";
    if (layout == Layout::utf16_big) return name == "utf-16be";
    if (name == "us-ascii" || name == "ascii") return true;
    const auto numbered = [&](std::string_view prefix, int low, int high) {
        if (!name.starts_with(prefix)) return false;
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        if (rest.empty() || rest.size() > 2 || rest.front() == '0') return false;
        int number = 0;
        for (const char c : rest) {
            if (c < '0' || c > '9') return false;
            number = number * 10 + (c - '0');
        }
        return number >= low && number <= high;
    };
    return numbered("iso-8859-", 1, 16) || numbered("windows-12", 50, 58);
}

// ---- The scan --------------------------------------------------------------

class Scanner {
public:
    Scanner(std::string_view view, Layout layout, Report &report) : view_(view), layout_(layout), report_(report) {}

    void run()
    {
        if (starts("<?xml") && at_ + 5 < view_.size() && is_space(view_[at_ + 5])) declaration_encoding();
        while (!done()) {
            if (look() != '<')
                text();
            else if (starts("<!--"))
                comment_like("-->");
            else if (starts("<![CDATA["))
                comment_like("]]>");
            else if (starts("<?"))
                comment_like("?>");
            else if (starts("<!DOCTYPE"))
                doctype();
            else if (starts("<!"))
                refuse("has a markup declaration outside the document type");
            else if (starts("</"))
                skip_past(">");
            else
                start_tag();
        }
    }

private:
    bool done() const { return at_ >= view_.size() || report_.reason; }

    // The byte under the cursor, counted; NUL past the end.
    char look()
    {
        ++report_.work;
        return at_ < view_.size() ? view_[at_] : '\0';
    }

    bool starts(std::string_view prefix)
    {
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            ++report_.work;
            if (at_ + i >= view_.size() || view_[at_ + i] != prefix[i]) return false;
        }
        return true;
    }

    void refuse(const char *why)
    {
        if (!report_.reason) report_.reason = why;
    }

    void skip_past(std::string_view end)
    {
        while (at_ < view_.size()) {
            if (view_[at_] == end.front() && starts(end)) {
                at_ += end.size();
                return;
            }
            ++report_.work;
            ++at_;
        }
    }

    void skip_spaces()
    {
        while (at_ < view_.size() && is_space(look())) ++at_;
    }

    void comment_like(std::string_view end)
    {
        ++at_;
        skip_past(end);
        ++report_.nodes;
    }

    // The encoding named in the XML declaration, if any, must be one the
    // scan can read (declared_encoding_allowed).
    void declaration_encoding()
    {
        const std::size_t start = at_;
        std::string name;
        bool named = false;
        at_ += 5;
        while (at_ < view_.size() && !starts("?>")) {
            if (!named && starts("encoding")) {
                at_ += 8;
                skip_spaces();
                if (look() != '=') break;
                ++at_;
                skip_spaces();
                const char quote = look();
                if (quote != '"' && quote != '\'') break;
                for (++at_; at_ < view_.size() && look() != quote && name.size() < 64; ++at_) name += view_[at_];
                named = true;
                if (name.size() >= 64) break;
                continue;
            }
            ++at_;
        }
        if (named && !declared_encoding_allowed(name, layout_)) refuse("is in an encoding the scan cannot read");
        at_ = start; // the declaration is read again as a processing instruction
    }

    // A "&" that begins an entity reference the parser keeps as a node:
    // not a character reference, not one of the five predefined entities.
    bool is_reference()
    {
        ++report_.work;
        const char first = at_ + 1 < view_.size() ? view_[at_ + 1] : '\0';
        if (first == '#') return false;
        static constexpr std::string_view predefined[] = {"&lt;", "&gt;", "&amp;", "&apos;", "&quot;"};
        for (const std::string_view name : predefined)
            if (name[1] == first && starts(name)) return false;
        return true;
    }

    // A text run becomes one node, and each entity reference in it a
    // reference node and possibly one more text after it.
    void text()
    {
        std::size_t references = 0;
        while (at_ < view_.size()) {
            const char c = look();
            if (c == '<') break;
            if (c == '&' && is_reference()) {
                ++references;
                count_expansion();
            }
            ++at_;
        }
        report_.nodes += 1 + 2 * references;
    }

    // At the "&" of an entity reference: what the entity declared by that
    // name stands for, added to the expanded bytes. Names are read no
    // further than the longest one declared.
    void count_expansion()
    {
        if (entity_lengths_.empty()) return;
        std::size_t end = at_ + 1;
        while (end < view_.size() && end - at_ <= longest_entity_name_ && view_[end] != ';') {
            ++report_.work;
            ++end;
        }
        if (end >= view_.size() || view_[end] != ';') return;
        const auto found = entity_lengths_.find(view_.substr(at_ + 1, end - at_ - 1));
        if (found != entity_lengths_.end()) report_.expanded_bytes += found->second;
    }

    // Whether the attribute name that ends before "=" declares a namespace.
    bool declares_namespace(std::size_t start, std::size_t end) const
    {
        const std::string_view name = view_.substr(start, end - start);
        return name == "xmlns" || name.starts_with("xmlns:");
    }

    // Up to the tag's closing ">", quoted values passed over whole: one
    // attribute per "=" outside them, named by the word before it. The
    // tag's namespace declarations are in scope for its own names.
    void start_tag()
    {
        std::size_t attributes = 0, references = 0, declarations = 0;
        std::size_t word_start = 0, word_end = 0;
        bool in_word = false;
        ++at_;
        while (at_ < view_.size()) {
            const char c = look();
            ++at_;
            if (c == '>') break;
            if (c == '=') {
                ++attributes;
                if (word_end > word_start) declarations += declares_namespace(word_start, word_end);
                in_word = false;
                word_start = word_end = 0;
                continue;
            }
            if (c != '"' && c != '\'') {
                if (is_space(c) || c == '/') {
                    in_word = false;
                } else {
                    if (!in_word) word_start = at_ - 1;
                    in_word = true;
                    word_end = at_;
                }
                continue;
            }
            in_word = false;
            while (at_ < view_.size()) {
                const char inside = look();
                if (inside == c) break;
                if (inside == '&' && is_reference()) {
                    ++references;
                    count_expansion();
                }
                ++at_;
            }
            ++at_;
        }
        report_.most_attributes = std::max(report_.most_attributes, attributes);
        report_.nodes += 1 + 2 * attributes + 2 * references;
        namespaces_ += declarations;
        report_.namespace_lookups += std::uint64_t{namespaces_} * (1 + attributes);
        report_.attribute_pairs += std::uint64_t{attributes} * attributes;
    }

    // The head up to "[" or ">", its quoted identifiers passed over whole.
    void doctype()
    {
        if (doctype_seen_) return refuse("has a second document type");
        doctype_seen_ = true;
        at_ += 9;
        while (at_ < view_.size()) {
            const char c = look();
            ++at_;
            if (c == '>') return;
            if (c == '[') return subset();
            if (c == '"' || c == '\'') {
                while (at_ < view_.size() && look() != c) ++at_;
                ++at_;
            }
        }
    }

    void subset()
    {
        report_.internal_subset = true;
        while (!done()) {
            skip_spaces();
            if (at_ >= view_.size()) return;
            if (starts("]")) {
                ++at_;
                skip_spaces();
                if (look() == '>') ++at_;
                return;
            }
            if (starts("<!--"))
                skip_past("-->");
            else if (starts("<!ENTITY"))
                entity();
            else
                refuse("has a declaration other than a comment or a general entity in its internal subset");
        }
    }

    // <!ENTITY name "plain text">
    void entity()
    {
        at_ += 8;
        if (!is_space(look())) return refuse("has a malformed entity declaration");
        skip_spaces();
        if (look() == '%') return refuse("has a parameter entity");
        const std::size_t name_start = at_;
        for (char c; at_ < view_.size() && !is_space(c = look()); ++at_)
            if (c == '%' || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'' || c == '[' || c == ']')
                return refuse("has a malformed entity declaration");
        if (at_ == name_start) return refuse("has a malformed entity declaration");
        const std::string_view name = view_.substr(name_start, at_ - name_start);
        skip_spaces();
        const char quote = look();
        if (quote != '"' && quote != '\'') return refuse("has an external entity");
        // length: of the literal, a character reference counting one;
        // expanded: an upper bound of its text once in UTF-8 (a character
        // reference up to 4 bytes, a byte of a single-byte encoding 2, a
        // UTF-16 code unit 3).
        std::size_t length = 0, expanded = 0;
        for (++at_;; ++at_, ++length) {
            if (at_ >= view_.size()) return;
            const char c = look();
            if (c == quote) break;
            if (c == '<' || c == '%') return refuse("has markup or a reference in an entity");
            if (c == '&' && !character_reference()) return refuse("has markup or a reference in an entity");
            expanded += c == '&' ? 4 : layout_ != Layout::bytes ? 3 : static_cast<unsigned char>(c) >= 0x80 ? 2 : 1;
        }
        ++at_;
        skip_spaces();
        if (look() != '>') return refuse("has a malformed entity declaration");
        ++at_;
        entity_bytes_ += length;
        ++entities_;
        if (entities_ > max_entities || entity_bytes_ > max_entity_bytes)
            return refuse("has entities over their count or size");
        std::size_t &known = entity_lengths_[name]; // libxml2 keeps the first; the longer counts
        known = std::max(known, expanded);
        longest_entity_name_ = std::max(longest_entity_name_, name.size());
        report_.nodes += 2; // the declaration and the text it holds
    }

    // At "&": moves to the ";" of a character reference "&#60;" or "&#x3C;"
    // that stands for neither "<" nor "&" (which would make markup of the
    // entity's text); false for anything else.
    bool character_reference()
    {
        ++at_;
        if (look() != '#') return false;
        ++at_;
        const bool hex = look() == 'x';
        if (hex) ++at_;
        unsigned long code = 0;
        std::size_t digits = 0;
        for (; at_ < view_.size(); ++at_, ++digits) {
            const char c = look();
            const int digit = c >= '0' && c <= '9'          ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0) break;
            if (code <= 0x10FFFF) code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
        }
        return digits > 0 && look() == ';' && code != '<' && code != '&';
    }

    std::string_view view_;
    Layout layout_;
    Report &report_;
    std::size_t at_ = 0;
    bool doctype_seen_ = false;
    std::size_t entities_ = 0;
    std::size_t entity_bytes_ = 0;
    std::unordered_map<std::string_view, std::size_t> entity_lengths_; // names are views of view_
    std::size_t longest_entity_name_ = 0;
    std::size_t namespaces_ = 0; // declarations made so far
};

std::uint64_t weighted(std::uint64_t count, std::uint64_t weight)
{
    return count > UINT64_MAX / weight ? UINT64_MAX : count * weight;
}

std::uint64_t saturating_sum(std::initializer_list<std::uint64_t> terms)
{
    std::uint64_t sum = 0;
    for (const std::uint64_t term : terms) sum = term > UINT64_MAX - sum ? UINT64_MAX : sum + term;
    return sum;
}

} // namespace

Report scan(std::string_view document) noexcept
{
    Report report;
    std::size_t skip = 0;
    const Layout layout = layout_of(document, skip);
    if (layout == Layout::refused) {
        report.reason = "is in an encoding the scan cannot read";
        return report;
    }
    std::string transcoded;
    std::string_view view = document.substr(skip);
    if (layout != Layout::bytes) {
        try {
            transcoded = ascii_view(view, layout == Layout::utf16_big);
        } catch (...) {
            report.reason = "cannot be scanned: out of memory";
            return report;
        }
        view = transcoded;
    }
    try {
        Scanner(view, layout, report).run();
    } catch (...) {
        report.reason = "cannot be scanned: out of memory";
    }
    report.allowed = report.reason == nullptr;
    report.parser_work = saturating_sum(
        {weighted(report.nodes, node_work), weighted(report.namespace_lookups, namespace_lookup_work),
         weighted(report.attribute_pairs, attribute_pair_work), weighted(report.expanded_bytes, expanded_byte_work)});
    return report;
}

bool parseable(const Report &report) noexcept
{
    return report.allowed && report.most_attributes <= start_tag_attribute_limit &&
           report.parser_work <= parser_work_limit;
}

} // namespace xml_prescan
