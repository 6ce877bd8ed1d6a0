// The event script: what each command turns into, and the message for each
// kind of mistake, with its line number.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/script.h"

using inkview::Input;

namespace {

// Inputs written compactly: "30 1 2" for an event, "snapshot a.png".
std::vector<std::string> describe(const std::vector<Input> &inputs)
{
    std::vector<std::string> out;
    for (const Input &input : inputs) {
        if (input.kind == Input::Kind::snapshot)
            out.push_back("snapshot " + input.path);
        else
            out.push_back(std::to_string(input.type) + " " + std::to_string(input.par1) + " " +
                          std::to_string(input.par2));
    }
    return out;
}

TEST(Script, CommandsBecomeEvents)
{
    struct Row {
        const char *name;
        const char *text;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"tap", "tap 10 20", {"30 10 20", "29 10 20"}},
        {"press_move_release", "press 1 2\nmove 3 4\nrelease 5 6", {"30 1 2", "31 3 4", "29 5 6"}},
        {"drag_default_one_move", "drag 100 500 100 400", {"30 100 500", "31 100 400", "29 100 400"}},
        {"drag_steps_evenly_spaced",
         "drag 0 0 100 -40 4",
         {"30 0 0", "31 25 -10", "31 50 -20", "31 75 -30", "31 100 -40", "29 100 -40"}},
        {"drag_uneven_steps_end_on_target", "drag 0 0 10 0 3", {"30 0 0", "31 3 0", "31 6 0", "31 10 0", "29 10 0"}},
        {"key", "key 25", {"25 25 0"}},
        {"event", "event 23 -1 2147483647", {"23 -1 2147483647"}},
        {"comments_and_blanks", "# start\n\n   \ntap 1 1 # centre\n\t# end", {"30 1 1", "29 1 1"}},
        {"crlf_lines", "key 10\r\nkey 11\r\n", {"25 10 0", "25 11 0"}},
        {"negative_coordinates", "tap -5 -2147483648", {"30 -5 -2147483648", "29 -5 -2147483648"}},
        {"empty_script", "", {}},
    };
    for (const Row &row : rows) {
        const auto parsed = inkview::parse_script(row.text);
        ASSERT_TRUE(parsed) << row.name << ": " << parsed.reason();
        EXPECT_EQ(describe(*parsed), row.expected) << row.name;
    }
}

TEST(Script, SnapshotCommandKeepsItsPath)
{
    const auto parsed = inkview::parse_script("tap 1 2\nsnapshot shots/after-tap.png\nkey 3");
    ASSERT_TRUE(parsed) << parsed.reason();
    EXPECT_EQ(describe(*parsed),
              (std::vector<std::string>{"30 1 2", "29 1 2", "snapshot shots/after-tap.png", "25 3 0"}));
}

TEST(Script, MistakesNameTheLineAndWhatIsWrong)
{
    struct Row {
        const char *name;
        const char *text;
        int line;
        const char *what;
    };
    const Row rows[] = {
        {"unknown_command", "tap 1 1\njump 3 4", 2, "unknown command \"jump\""},
        {"missing_number", "tap 1", 1, "tap takes 2 numbers, not 1"},
        {"extra_number", "key 1 2", 1, "key takes 1 numbers, not 2"},
        {"not_a_number", "\n\nmove 1 x", 3, "move: \"x\" is not an integer"},
        {"decimal", "press 1.5 2", 1, "press: \"1.5\" is not an integer"},
        {"plus_sign", "press +1 2", 1, "press: \"+1\" is not an integer"},
        {"too_large", "event 23 2147483648 0", 1, "event: \"2147483648\" is not an integer"},
        {"drag_too_few", "drag 1 2 3", 1, "drag takes 4 or 5 numbers, not 3"},
        {"drag_zero_steps", "drag 1 2 3 4 0", 1, "drag: STEPS must be 1 to 10000, not 0"},
        {"drag_huge_steps", "drag 1 2 3 4 10001", 1, "drag: STEPS must be 1 to 10000, not 10001"},
        {"snapshot_without_file", "snapshot", 1, "snapshot takes one file name"},
        {"snapshot_name_with_a_space", "snapshot page one.png", 1, "snapshot takes one file name"},
        {"command_in_capitals", "TAP 1 1", 1, "unknown command \"TAP\""},
        {"first_error_wins", "tap\nkey", 1, "tap takes 2 numbers, not 0"},
    };
    for (const Row &row : rows) {
        const auto parsed = inkview::parse_script(row.text);
        EXPECT_FALSE(parsed) << row.name << ": nothing of a bad script is kept";
        EXPECT_EQ(parsed.reason(), "events:" + std::to_string(row.line) + ": " + row.what) << row.name;
    }
}

TEST(Script, ArbitraryBytesParseOrGiveALineNumber)
{
    std::uint32_t seed = 777;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    const char *const pieces[] = {"tap", "drag", "key", "event", "snapshot",    "#",
                                  " ",   "\n",   "-",   "1",     "99999999999", "x"};
    for (int round = 0; round < 500; ++round) {
        std::string text;
        const int count = static_cast<int>(next() % 30);
        for (int i = 0; i < count; ++i) {
            if (next() % 4 == 0)
                text += static_cast<char>(next() & 0xFF);
            else
                text += pieces[next() % std::size(pieces)];
        }
        const auto parsed = inkview::parse_script(text);
        if (!parsed) {
            const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
            int line = 0;
            char what = 0;
            ASSERT_EQ(std::sscanf(parsed.reason().c_str(), "events:%d: %c", &line, &what), 2) << round;
            ASSERT_GE(line, 1) << round;
            ASSERT_LE(line, lines) << round;
        }
    }
}

} // namespace
