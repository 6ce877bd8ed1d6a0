// Date precedence and the year the page shows.
//
// A date is shown by its year. Written without a time ("2001", "2001-01-01")
// the year is the one written. With a time and a zone
// ("2000-12-31T23:00:00+00:00", "...Z") it names an instant, and the year
// is that instant's in the device's local time: the book published on
// 1 January 2001 in Paris that a tool wrote in UTC shows 2001 there. A
// time without a zone is local already. A four-digit year below 1000
// ("0101-01-01", a library manager's "unknown") is no publication date.
#include "dates.h"

#include <cstdint>
#include <ctime>
#include <limits>
#include <optional>
#include <string_view>

#include "bookinfo.h"
#include "fixed_text.h"
#include "metadata_values.h"

namespace metadata {

namespace {

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// The number of count digits at text[at], or nothing when they are not all digits.
std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!is_digit(text[i])) return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool is_unknown_year(std::string_view date) { return digits_at(date, 0, 4).value_or(1000) < 1000; }

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t year_of_era = year - era * 400;
    const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The zone's offset east of UTC in seconds: "Z", "+hh:mm", "+hhmm", "-hh".
std::optional<int> zone_offset(std::string_view zone)
{
    if (zone == "Z" || zone == "z") return 0;
    if (zone.size() < 3 || (zone[0] != '+' && zone[0] != '-')) return std::nullopt;
    const std::optional<int> hours = digits_at(zone, 1, 2);
    std::string_view rest = zone.substr(3);
    if (rest.starts_with(':')) rest.remove_prefix(1);
    const std::optional<int> minutes = rest.empty() ? std::optional<int>(0) : digits_at(rest, 0, 2);
    if (!hours || !minutes || rest.size() > 2 || *hours > 23 || *minutes > 59) return std::nullopt;
    const int offset = (*hours * 60 + *minutes) * 60;
    return zone[0] == '-' ? -offset : offset;
}

// The instant of "YYYY-MM-DDThh:mm[:ss[.fff]]ZONE" in seconds since the
// epoch; nothing for any other form.
std::optional<std::int64_t> instant(std::string_view date)
{
    const auto year = digits_at(date, 0, 4), month = digits_at(date, 5, 2), day = digits_at(date, 8, 2);
    const auto hour = digits_at(date, 11, 2), minute = digits_at(date, 14, 2);
    if (!year || !month || !day || !hour || !minute || date[4] != '-' || date[7] != '-' ||
        (date[10] != 'T' && date[10] != 't') || date[13] != ':')
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59) return std::nullopt;
    std::size_t at = 16;
    int second = 0;
    if (at < date.size() && date[at] == ':') {
        const auto seconds = digits_at(date, at + 1, 2);
        if (!seconds || *seconds > 60) return std::nullopt;
        second = *seconds;
        at += 3;
        if (at < date.size() && date[at] == '.') do
                ++at;
            while (at < date.size() && is_digit(date[at]));
    }
    const std::optional<int> offset = zone_offset(date.substr(at));
    if (!offset) return std::nullopt;
    const std::int64_t seconds_of_day = *hour * 3600 + *minute * 60 + second;
    return days_from_civil(*year, *month, *day) * 86400 + seconds_of_day - *offset;
}

// The local year of an instant, when the C library can represent it.
std::optional<int> local_year(std::int64_t seconds)
{
    if (seconds < std::numeric_limits<std::time_t>::min() || seconds > std::numeric_limits<std::time_t>::max())
        return std::nullopt;
    const std::time_t moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&moment, &local)) return std::nullopt;
    return local.tm_year + 1900;
}

} // namespace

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
    if (value.present && !is_unknown_year(value.text)) keep_first(dates_[kind_of(date)], value.text);
}

std::string year_shown(std::string_view date)
{
    if (const std::optional<std::int64_t> moment = instant(date)) {
        const std::optional<int> year = local_year(*moment);
        if (year && *year >= 1000 && *year <= 9999) return std::to_string(*year);
    }
    // The year as written: the first four bytes, or fewer where the fourth
    // byte would split a character.
    return std::string(date.substr(0, text::fitting_prefix(date, 4)));
}

void DateCandidates::write_year() const
{
    const std::optional<std::string> *date = first_found(dates_);
    if (!date) return;
    text::assign(BookMetadata.date, year_shown(**date));
}

} // namespace metadata
