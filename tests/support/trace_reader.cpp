// Parsing of the host library's trace lines: names, arguments split at the
// top-level ", " (not inside quotes or nested parentheses), and results.
#include "trace_reader.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace trace {

namespace {

// The whole text has to be a number. stoll stops at the first character it cannot use, so the
// count of used characters is compared with the length: "12px" uses 2 of 4 and is refused, while
// "0x1F" loses its prefix and gives 31.
long long to_integer(const std::string &value)
{
    try {
        std::size_t used = 0;
        const bool hex = value.size() > 2 && value[0] == '0' && value[1] == 'x';
        const long long number = std::stoll(hex ? value.substr(2) : value, &used, hex ? 16 : 10);
        if (used == (hex ? value.size() - 2 : value.size())) return number;
    } catch (const std::exception &) {
    }
    // Reached by partly numeric text and by stoll's own exceptions for empty or out-of-range
    // values, so callers see one error type.
    throw std::runtime_error("trace: not an integer: " + value);
}

// The index just past the closing quote of the string opening at start.
std::size_t skip_string(std::string_view text, std::size_t start)
{
    std::size_t i = start + 1;
    while (i < text.size() && text[i] != '"') i += text[i] == '\\' ? 2u : 1u;
    return std::min(i + 1, text.size());
}

// Splits "a, b(c, d), "e, f"" into its three top-level parts; stops at the
// parenthesis that closes the list and returns its index in end.
std::vector<std::string> split_arguments(std::string_view text, std::size_t open, std::size_t &end)
{
    std::vector<std::string> parts;
    std::string current;
    int depth = 0;
    std::size_t i = open + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            const std::size_t next = skip_string(text, i);
            current.append(text.substr(i, next - i));
            i = next;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && depth-- == 0) break;
        if (c == ',' && depth == 0) {
            parts.push_back(current);
            current.clear();
            i += (i + 1 < text.size() && text[i + 1] == ' ') ? 2u : 1u;
            continue;
        }
        current.push_back(c);
        ++i;
    }
    end = i;
    if (!current.empty() || !parts.empty()) parts.push_back(current);
    return parts;
}

} // namespace

long long Line::integer(std::size_t i) const
{
    if (i >= arguments.size()) throw std::runtime_error("trace: no argument " + std::to_string(i) + " in " + text);
    return to_integer(arguments[i]);
}

long long Line::result_integer() const
{
    if (!has_result) throw std::runtime_error("trace: no result in " + text);
    return to_integer(result);
}

std::string unquote(std::string_view quoted)
{
    if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::string(quoted);
    std::string out;
    for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
        // A backslash right before the closing quote has nothing to escape and is kept as it is.
        if (quoted[i] != '\\' || i + 2 >= quoted.size()) {
            out.push_back(quoted[i]);
            continue;
        }
        const char c = quoted[++i];
        switch (c) {
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x':
            // Two characters are read as hex, so \x41 gives 65, the letter A. Afterwards i stands
            // on the second digit and the loop moves on from there.
            out.push_back(static_cast<char>(std::stoi(std::string(quoted.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
            break;
        default: out.push_back(c); break;
        }
    }
    return out;
}

// For StringWidth("Reader") = 86 the list opens at index 11 and closes at 20; the tail " = 86"
// then gives the result "86".
Line parse_line(std::string_view text)
{
    Line line;
    line.text = std::string(text);
    std::string_view rest = text;
    if (rest.starts_with("-> ")) {
        line.event = true;
        rest.remove_prefix(3);
    }
    const std::size_t open = rest.find('(');
    // An event mark already seen stays set even when no name follows it.
    if (open == std::string_view::npos || open == 0) return line;
    line.name = std::string(rest.substr(0, open));
    std::size_t close = 0;
    line.arguments = split_arguments(rest, open, close);
    const std::string_view tail = close < rest.size() ? rest.substr(close + 1) : std::string_view{};
    if (tail.starts_with(" = ")) {
        line.has_result = true;
        line.result = std::string(tail.substr(3));
    }
    return line;
}

bool is_comment(std::string_view text) { return text.starts_with("# "); }

Trace Trace::parse(std::string_view text)
{
    Trace trace;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (is_comment(line) && !trace.lines_.empty())
            trace.lines_.back().comments.emplace_back(line.substr(2));
        else
            trace.lines_.push_back(parse_line(line));
        start = end + 1;
    }
    return trace;
}

// A file that cannot be opened gives an empty trace, not an exception.
Trace Trace::read(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return parse(bytes.str());
}

std::size_t Trace::find(std::string_view text, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].text == text) return i;
    return npos;
}

std::size_t Trace::find_name(std::string_view name, std::size_t from) const
{
    for (std::size_t i = from; i < lines_.size(); ++i)
        if (lines_[i].name == name) return i;
    return npos;
}

// end is clamped to the number of lines, which is what lets the default npos mean "to the end"; a
// begin past it gives an empty list.
std::vector<std::string> Trace::texts(std::size_t begin, std::size_t end) const
{
    std::vector<std::string> out;
    for (std::size_t i = begin; i < std::min(end, lines_.size()); ++i) out.push_back(lines_[i].text);
    return out;
}

// Leaves out events with the same name, which find_name does count. The lines are copies and do
// not depend on the trace staying alive.
std::vector<Line> Trace::calls(std::string_view name, std::size_t begin, std::size_t end) const
{
    std::vector<Line> out;
    for (std::size_t i = begin; i < std::min(end, lines_.size()); ++i)
        if (lines_[i].name == name && !lines_[i].event) out.push_back(lines_[i]);
    return out;
}

} // namespace trace
