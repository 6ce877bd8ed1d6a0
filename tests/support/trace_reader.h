// Reads the host device library's call trace (INKVIEW_TRACE) back into
// lines that tests can search and take apart:
//
//   DrawTextRect(25, 92, 550, 80, "Title", 2)
//   StringWidth("Reader") = 86
//   -> page_event_handler(29, 300, 400)
//
// A call line has a name, its arguments as written (strings still quoted)
// and, after " = ", its result; an event line starts with "-> ". A comment
// line ("# why GetBookCover gave null") belongs to the line before it: it
// is kept in that line's comments, not among the lines, so that tests that
// count or compare lines read traces with and without comments alike.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trace {

struct Line {
    std::string text; // the whole line as written
    bool event = false;
    std::string name; // the function, or for an event the handler
    std::vector<std::string> arguments;
    bool has_result = false;
    std::string result;
    std::vector<std::string> comments; // the texts of the comment lines after it, without "# "

    // Argument i as an integer (a colour's 0x form included); throws
    // std::runtime_error when it is none.
    long long integer(std::size_t i) const;
    long long result_integer() const;
};

// The text inside a quoted argument, escapes undone; unquoted text is
// returned as it is.
std::string unquote(std::string_view quoted);

class Trace {
public:
    static Trace parse(std::string_view text);
    static Trace read(const std::filesystem::path &path);

    const std::vector<Line> &lines() const { return lines_; }
    std::size_t size() const { return lines_.size(); }
    const Line &operator[](std::size_t i) const { return lines_[i]; }

    // Index of the first line at or after from whose text is exactly text,
    // or npos.
    std::size_t find(std::string_view text, std::size_t from = 0) const;
    // Index of the first line at or after from with that call or handler name.
    std::size_t find_name(std::string_view name, std::size_t from = 0) const;
    // Lines from begin up to (not including) end, as texts.
    std::vector<std::string> texts(std::size_t begin = 0, std::size_t end = npos) const;
    // The calls named name in [begin, end).
    std::vector<Line> calls(std::string_view name, std::size_t begin = 0, std::size_t end = npos) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::vector<Line> lines_;
};

// Parses one line; a line of another form keeps only its text.
Line parse_line(std::string_view text);

// True for a comment line: "# " and its text.
bool is_comment(std::string_view text);

} // namespace trace
