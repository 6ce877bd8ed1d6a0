// Recognising an ISBN among a book's identifiers, and its check digit.
#include "isbn.h"

#include "bookinfo.h"
#include "helpers/ascii.h"
#include "metadata_values.h"

namespace metadata {

namespace {

// ONIX code list 5 names identifier types; 15 is the ISBN-13, 02 the ISBN-10.
bool onix_isbn(const Refinements &refinements, xmlNode *identifier)
{
    const Refinement *type = find_refinement(refinements, identifier, "identifier-type");
    return type && (type->value == "15" || type->value == "02") &&
           attribute_is(type->element, "scheme", "onix:codelist5");
}

bool is_separator(char byte) { return byte == ' ' || byte == '-'; }

// "ISBN:978...", "isbn: 978...": the number after the prefix, whatever it
// is. Without the colon ("ISBN 978-1-86197-271-2", "ISBN-0-306-40615-2")
// the letters could start any word, so only a number whose check digit
// holds counts, once the spaces and hyphens after the letters are left out.
std::optional<std::string_view> after_isbn_prefix(std::string_view text)
{
    constexpr std::string_view letters = "isbn";
    if (!starts_with_letters(text, letters)) return std::nullopt;
    text.remove_prefix(letters.size());
    if (text.starts_with(':')) {
        text.remove_prefix(1);
        if (text.starts_with(' ')) text.remove_prefix(1);
        return text;
    }
    while (!text.empty() && is_separator(text.front())) text.remove_prefix(1);
    if (!valid_isbn_number(text)) return std::nullopt;
    return text;
}

bool named_isbn(const Refinements &refinements, xmlNode *identifier)
{
    const bounded::Value scheme = attribute_value(identifier, "scheme", 5);
    if (scheme.present && helpers::equal_nocase(scheme.text, "isbn")) return true;
    const Refinement *type = find_refinement(refinements, identifier, "identifier-type");
    return type && helpers::equal_nocase(type->value, "isbn");
}

bool valid_isbn_13(const std::string &digits)
{
    if (!digits.starts_with("978") && !digits.starts_with("979")) return false;
    int sum = 0;
    for (std::size_t i = 0; i < 13; ++i) {
        if (digits[i] < '0' || digits[i] > '9') return false;
        sum += (digits[i] - '0') * (i % 2 == 0 ? 1 : 3);
    }
    return sum % 10 == 0;
}

bool valid_isbn_10(const std::string &digits)
{
    int sum = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        const int weight = static_cast<int>(10 - i);
        if (i == 9 && (digits[i] == 'X' || digits[i] == 'x')) // the check digit ten, in either case
            sum += 10 * weight;
        else if (digits[i] >= '0' && digits[i] <= '9')
            sum += (digits[i] - '0') * weight;
        else
            return false;
    }
    return sum % 11 == 0;
}

} // namespace

bool valid_isbn_number(std::string_view text)
{
    std::string digits;
    for (const char byte : text) {
        if (byte == '-' || byte == ' ') continue;
        if (digits.size() == 13) return false;
        digits += byte;
    }
    if (digits.size() == 13) return valid_isbn_13(digits);
    if (digits.size() == 10) return valid_isbn_10(digits);
    return false;
}

void IsbnCandidates::note(xmlNode *identifier, xmlDoc *document, const Refinements &refinements)
{
    constexpr std::string_view urn = "urn:isbn:";
    const bounded::Value text = element_text(identifier, document, urn.size() + capacity_of(BookMetadata.isbn));
    if (!text.present) return;
    const std::string_view value = text.text;
    if (starts_with_letters(value, urn))
        keep_first(forms_[urn_or_onix], value.substr(urn.size()));
    else if (onix_isbn(refinements, identifier))
        keep_first(forms_[urn_or_onix], value);
    const std::optional<std::string_view> prefixed = after_isbn_prefix(value);
    if (named_isbn(refinements, identifier)) keep_first(forms_[isbn_named], prefixed.value_or(value));
    if (prefixed) keep_first(forms_[isbn_prefixed], *prefixed);
    if (valid_isbn_number(value)) keep_first(forms_[isbn_by_number], value);
}

const std::string *IsbnCandidates::best() const
{
    const std::optional<std::string> *found = first_found(forms_);
    return found ? &**found : nullptr;
}

} // namespace metadata
