// Date precedence and the year the page shows.
#include "dates.h"

#include <string_view>

#include "bookinfo.h"
#include "fixed_text.h"
#include "metadata_values.h"

namespace metadata {

DateCandidates::Kind DateCandidates::kind_of(xmlNode *date)
{
    constexpr std::size_t longest_event = std::string_view("original-publication").size();
    const bounded::Value event = attribute_value(date, "event", longest_event + 1);
    if (!event.present) return other_date;
    if (event.text == "original-publication") return original_publication;
    if (event.text == "publication" || event.text == "issued") return publication;
    if (event.text == "modification" || event.text == "creation") return modification;
    return other_date;
}

void DateCandidates::note(xmlNode *date, xmlDoc *document)
{
    const bounded::Value value = element_text(date, document, capacity_of(BookMetadata.date));
    if (value.present) keep_first(dates_[kind_of(date)], value.text);
}

// The year of the date that counts: its first four bytes, or fewer where
// the fourth byte would split a character.
void DateCandidates::write_year() const
{
    const std::optional<std::string> *date = first_found(dates_);
    if (!date) return;
    const std::string_view value = **date;
    text::assign(BookMetadata.date, value.substr(0, text::fitting_prefix(value, 4)));
}

} // namespace metadata
