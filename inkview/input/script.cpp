// The event script parser. The whole script is parsed before the program
// sees any of it, so a mistake on line 40 is reported before line 1 runs.
#include "input/script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "inkview.h"

namespace inkview {

namespace {

// Turns the text of an event script into a list of Input values. load_script fetches the text and
// hands it to parse_script, which cuts it into lines, drops comments and splits the rest into
// words. parse_line picks the command by the first word, has numbers_of check and convert the
// arguments, and appends to the one vector that all lines share. A failure travels back up as a
// Result; parse_script puts the line number in front and gives up the events gathered so far.
constexpr int max_drag_steps = 10000;

// A carriage return counts as a blank, so lines ending in CR LF read the same: "tap 5 7\r" gives
// "tap", "5" and "7". A blank line gives an empty list.
std::vector<std::string> words_of(std::string_view line)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        const std::size_t begin = at;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\r') ++at;
        if (at > begin) words.emplace_back(line.substr(begin, at - begin));
    }
    return words;
}

bool parse_int(const std::string &word, int &value)
{
    if (word.empty()) return false;
    // strtoll sets errno on overflow but never clears it, so an older ERANGE would refuse a good
    // number.
    errno = 0;
    char *end = nullptr;
    const long long parsed = std::strtoll(word.c_str(), &end, 10);
    // The end pointer must reach the terminator: "12a" stops at "a", and a lone "-" converts
    // nothing.
    if (*end != '\0' || errno == ERANGE || parsed < INT32_MIN || parsed > INT32_MAX) return false;
    // strtoll would also accept a leading "+" or white space that words_of does not split on, such
    // as a form feed; a word must start with a digit or "-".
    if (word[0] != '-' && (word[0] < '0' || word[0] > '9')) return false;
    value = static_cast<int>(parsed);
    return true;
}

// Numbers after the command: exactly `count` of them, or between
// `count` and `most` when optional ones follow.
Result<std::vector<int>> numbers_of(const std::vector<std::string> &words, std::size_t count, std::size_t most)
{
    // Needs at least one word; parse_script skips empty lines before this is reached.
    const std::string &command = words[0];
    const std::size_t given = words.size() - 1;
    if (given < count || given > most)
        return Failure{command + " takes " + std::to_string(count) +
                       (most > count ? " or " + std::to_string(most) : std::string{}) + " numbers, not " +
                       std::to_string(given)};
    std::vector<int> numbers;
    for (std::size_t i = 1; i < words.size(); ++i) {
        int value = 0;
        if (!parse_int(words[i], value)) return Failure{command + ": \"" + words[i] + "\" is not an integer"};
        numbers.push_back(value);
    }
    return numbers;
}

void add_drag(const std::vector<int> &n, std::vector<Input> &inputs)
{
    // Widened because x2 - x1 may need 33 bits, and is then multiplied by up to max_drag_steps.
    const long long x1 = n[0], y1 = n[1], x2 = n[2], y2 = n[3];
    const int steps = n.size() > 4 ? n[4] : 1;
    inputs.push_back(Input::event(EVT_POINTERDOWN, n[0], n[1]));
    // Multiplying before dividing keeps the rounding from adding up and makes the last move land
    // exactly on the end point: from 0 to 10 in 3 steps gives 3, 6, 10.
    for (int i = 1; i <= steps; ++i)
        inputs.push_back(Input::event(EVT_POINTERMOVE, static_cast<int>(x1 + (x2 - x1) * i / steps),
                                      static_cast<int>(y1 + (y2 - y1) * i / steps)));
    inputs.push_back(Input::event(EVT_POINTERUP, n[2], n[3]));
}

// One line of the script, appended to inputs.
Result<void> parse_line(const std::vector<std::string> &words, std::vector<Input> &inputs)
{
    const std::string &command = words[0];
    if (command == "tap" || command == "press" || command == "move" || command == "release") {
        const auto numbers = numbers_of(words, 2, 2);
        if (!numbers) return numbers.failure();
        const std::vector<int> &n = *numbers;
        // A tap matches both this test and the release test below, so their order puts the pointer
        // down before up.
        if (command == "tap" || command == "press") inputs.push_back(Input::event(EVT_POINTERDOWN, n[0], n[1]));
        if (command == "move") inputs.push_back(Input::event(EVT_POINTERMOVE, n[0], n[1]));
        if (command == "tap" || command == "release") inputs.push_back(Input::event(EVT_POINTERUP, n[0], n[1]));
        return {};
    }
    if (command == "drag") {
        const auto numbers = numbers_of(words, 4, 5);
        if (!numbers) return numbers.failure();
        const std::vector<int> &n = *numbers;
        // Bounds what one line can append: at most max_drag_steps moves plus the press and the
        // release.
        if (n.size() > 4 && (n[4] < 1 || n[4] > max_drag_steps))
            return Failure{"drag: STEPS must be 1 to " + std::to_string(max_drag_steps) + ", not " +
                           std::to_string(n[4])};
        add_drag(n, inputs);
        return {};
    }
    if (command == "key") {
        const auto numbers = numbers_of(words, 1, 1);
        if (!numbers) return numbers.failure();
        inputs.push_back(Input::event(EVT_KEY, (*numbers)[0], 0));
        return {};
    }
    if (command == "event") {
        const auto numbers = numbers_of(words, 3, 3);
        if (!numbers) return numbers.failure();
        const std::vector<int> &n = *numbers;
        inputs.push_back(Input::event(n[0], n[1], n[2]));
        return {};
    }
    if (command == "snapshot") {
        // Words split at blanks and "#" starts a comment, so a file name can hold neither.
        if (words.size() != 2) return Failure{"snapshot takes one file name"};
        Input input;
        input.kind = Input::Kind::snapshot;
        input.path = words[1];
        inputs.push_back(input);
        return {};
    }
    return Failure{"unknown command \"" + command + "\""};
}

} // namespace

Result<std::vector<Input>> parse_script(std::string_view text)
{
    std::vector<Input> parsed;
    int number = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string_view::npos) end = text.size();
        // Blank and comment lines count too, so the number matches the line in the file.
        ++number;
        std::string_view line = text.substr(begin, end - begin);
        // For a last line without a newline this passes the end of the text, which ends the loop.
        begin = end + 1;
        if (const auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        const std::vector<std::string> words = words_of(line);
        if (words.empty()) continue;
        if (Result<void> read = parse_line(words, parsed); !read)
            return Failure{"events:" + std::to_string(number) + ": " + read.reason()};
    }
    return parsed;
}

Result<std::vector<Input>> load_script(const std::string &path)
{
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream file(path, std::ios::binary);
        // Script lines count from 1, so 0 marks a failure of the file itself.
        if (!file) return Failure{"events:0: cannot read " + path + ": " + std::strerror(errno)};
        std::ostringstream content;
        // An empty file sets the fail state on content, yet str() still gives "", which parses to
        // an empty list.
        content << file.rdbuf();
        text = content.str();
    }
    return parse_script(text);
}

} // namespace inkview
