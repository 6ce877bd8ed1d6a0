// The book's publication date among the dates of its package document:
// OPF 2 tells them apart by their event attribute, and the one shown is
// the first of the kind that comes first in precedence.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <libxml/tree.h>

namespace metadata {

// The year the page shows for a date as the package writes it: the year
// written, or for a date with a time and a zone the year of that instant
// in the local time zone (TZ).
std::string year_shown(std::string_view date);

class DateCandidates {
public:
    void note(xmlNode *date, xmlDoc *document);

    // Writes the year of the date that counts into BookMetadata.date; leaves
    // it as it is when the document has no date.
    void write_year() const;

private:
    // The dates told apart by their event, in the order they are taken; of
    // each kind the first in document order counts.
    enum Kind : std::size_t {
        original_publication,
        publication,  // "publication" or "issued"
        other_date,   // no event, or one of another name
        modification, // "modification" or "creation": only when no other date exists
        kind_count,
    };
    static Kind kind_of(xmlNode *date);

    std::array<std::optional<std::string>, kind_count> dates_{};
};

} // namespace metadata
