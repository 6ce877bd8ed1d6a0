// The book's ISBN when no identifier has the scheme "ISBN": the forms in
// which package documents otherwise give it (a URN, an ONIX or EPUB 3 type
// refinement, a prefix, a bare number), each checked by its ISBN-10 or
// ISBN-13 checksum where nothing else names it an ISBN.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

#include "refinements.h"

namespace metadata {

// An ISBN-13 (prefix 978 or 979) or ISBN-10 (last digit X allowed) whose
// check digit is right, once its hyphens and spaces are left out.
bool valid_isbn_number(std::string_view text);

class IsbnCandidates {
public:
    // Notes what the identifier offers to each form of ISBN it matches.
    void note(xmlNode *identifier, xmlDoc *document, const Refinements &refinements);

    // The ISBN of the form that comes first, or null when none was found.
    const std::string *best() const;

private:
    // The kinds of identifier that may hold the ISBN, in the order they are
    // taken; of each kind the first in document order counts.
    enum Form : std::size_t {
        urn_or_onix,    // "urn:isbn:...", or refined with ONIX code 15 or 02
        isbn_named,     // scheme "isbn" in another letter case, or refined as type "ISBN"
        isbn_prefixed,  // "ISBN:..."
        isbn_by_number, // nothing but a valid ISBN-13 or ISBN-10 number
        form_count,
    };
    std::array<std::optional<std::string>, form_count> forms_{};
};

} // namespace metadata
