// The scan needs no well-formed input: whatever it miscounts in a broken
// document the parser refuses anyway. It only has to count from above on
// documents the parser accepts, and to stay linear on any bytes.
#include "markup_scan.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

namespace {

class Scanner {
public:
    Scanner(std::string_view bytes, bool in_declaration) : bytes_(bytes), in_declaration_(in_declaration) {}

    void run(MarkupCounts &counts)
    {
        while (at_ < bytes_.size()) {
            if (bytes_[at_] != '<') {
                text(counts);
            } else if (starts("<!--")) {
                skip_past("-->", 4);
                ++counts.nodes;
            } else if (starts("<![CDATA[")) {
                skip_past("]]>", 9);
                ++counts.nodes;
            } else if (starts("<?")) {
                skip_past("?>", 2);
                ++counts.nodes;
            } else if (starts("<!")) {
                declaration(counts);
            } else if (starts("</")) {
                tag_end(nullptr);
            } else {
                start_tag(counts);
            }
        }
    }

private:
    bool starts(std::string_view prefix) const { return bytes_.substr(at_).starts_with(prefix); }

    void skip_past(std::string_view end, std::size_t opening)
    {
        const std::size_t found = bytes_.find(end, at_ + opening);
        at_ = found == std::string_view::npos ? bytes_.size() : found + end.size();
    }

    // A text run becomes one node, and each entity reference in it a
    // reference node and possibly one more text after it.
    void text(MarkupCounts &counts)
    {
        const std::size_t end = std::min(bytes_.find('<', at_), bytes_.size());
        counts.nodes += 1 + 2 * references(bytes_.substr(at_, end - at_));
        at_ = end;
    }

    // Character references and the five predefined entities become text,
    // not reference nodes.
    static std::size_t references(std::string_view run)
    {
        static constexpr std::string_view predefined[] = {"lt;", "gt;", "amp;", "apos;", "quot;"};
        std::size_t count = 0;
        for (std::size_t at = run.find('&'); at != std::string_view::npos; at = run.find('&', at + 1)) {
            const std::string_view name = run.substr(at + 1);
            if (name.empty() || name.front() == '#') continue;
            if (std::none_of(std::begin(predefined), std::end(predefined),
                             [name](std::string_view entity) { return name.starts_with(entity); }))
                ++count;
        }
        return count;
    }

    // Moves past the tag's closing ">", quoted values passed over whole;
    // each quoted value is handed to on_value. Returns the "=" signs seen
    // outside quotes: one per attribute.
    template <typename OnValue> std::size_t tag_end(OnValue on_value, std::string_view stops = ">")
    {
        std::size_t equals = 0;
        ++at_;
        while (at_ < bytes_.size()) {
            const char byte = bytes_[at_];
            if (byte == '"' || byte == '\'') {
                const std::size_t close = bytes_.find(byte, at_ + 1);
                const std::size_t end = close == std::string_view::npos ? bytes_.size() : close;
                if constexpr (!std::is_same_v<OnValue, std::nullptr_t>) on_value(bytes_.substr(at_ + 1, end - at_ - 1));
                at_ = end == bytes_.size() ? end : end + 1;
                continue;
            }
            ++at_;
            if (stops.find(byte) != std::string_view::npos) break;
            if (byte == '=') ++equals;
        }
        return equals;
    }

    void start_tag(MarkupCounts &counts)
    {
        std::size_t value_references = 0;
        const std::size_t attributes =
            tag_end([&](std::string_view value) { value_references += references(value); });
        counts.most_attributes = std::max(counts.most_attributes, attributes);
        counts.nodes += 1 + 2 * attributes + 2 * value_references;
    }

    // An entity literal as the parser keeps it: character references are
    // replaced when the declaration is read, so that "&#60;b/&#62;" is
    // markup once the entity is used. Characters past ASCII stand as one
    // byte that is not markup.
    static std::string replacement_text(std::string_view literal)
    {
        std::string text;
        text.reserve(literal.size());
        for (std::size_t at = 0; at < literal.size(); ++at) {
            const std::size_t end = literal.find(';', at);
            if (literal.substr(at).starts_with("&#") && end != std::string_view::npos) {
                const bool hex = at + 2 < literal.size() && (literal[at + 2] == 'x' || literal[at + 2] == 'X');
                unsigned long code = 0;
                bool digits = end > at + (hex ? 3 : 2);
                for (std::size_t i = at + (hex ? 3 : 2); digits && i < end; ++i) {
                    const char c = literal[i];
                    const int digit = c >= '0' && c <= '9'                ? c - '0'
                                      : hex && c >= 'a' && c <= 'f'       ? c - 'a' + 10
                                      : hex && c >= 'A' && c <= 'F'       ? c - 'A' + 10
                                                                          : -1;
                    digits = digit >= 0;
                    if (digits && code < 0x110000) code = code * (hex ? 16 : 10) + static_cast<unsigned long>(digit);
                }
                if (digits) {
                    text += code < 0x80 ? static_cast<char>(code) : 'x';
                    at = end;
                    continue;
                }
            }
            text += literal[at];
        }
        return text;
    }

    // A markup declaration. The document type declaration ends its head at
    // the "[" of its internal subset, whose declarations the main loop then
    // meets one by one. An entity's literal is scanned as the markup it
    // may stand for (once: the parser keeps one tree per declaration).
    void declaration(MarkupCounts &counts)
    {
        const bool entity = starts("<!ENTITY");
        const auto on_literal = [&](std::string_view literal) {
            if (entity && !in_declaration_) Scanner(replacement_text(literal), true).run(counts);
        };
        tag_end(on_literal, "[>");
    }

    std::string_view bytes_;
    bool in_declaration_;
    std::size_t at_ = 0;
};

} // namespace

MarkupCounts count_markup(std::string_view document) noexcept
{
    MarkupCounts counts;
    Scanner(document, false).run(counts);
    return counts;
}

bool within_parser_limits(const MarkupCounts &counts) noexcept
{
    return counts.most_attributes <= start_tag_attribute_limit && counts.nodes <= tree_node_limit;
}
