// Thousands of random pointer, key and raw events, from fixed seeds, on the
// page and the menu: the run must end cleanly, every event delivered, with
// the fonts closed at the end. Run under ASan and UBSan as well, this is
// where out-of-range coordinates and odd event orders would show.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "page_harness.h"

namespace {

// A small fixed generator, so that a seed gives the same storm everywhere.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
    std::uint64_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    int between(int low, int high) { return low + below(high - low + 1); }

private:
    std::uint64_t state_;
};

// Everything but what ends the program: presses in the close corner and
// keys without a role on the page are left out. deliveries counts the
// events the line makes the library deliver.
std::string random_event(Random &random, int width, int height, int &deliveries)
{
    const int role_keys[] = {10, 17, 18, 19, 20, 23, 24, 25};
    const int extremes[] = {INT_MIN, -1, 0, 1, 49, 50, INT_MAX};
    const auto x = [&] { return std::to_string(random.between(50, width + 20)); };
    const auto y = [&] { return std::to_string(random.between(50, height + 20)); };
    const int kind = random.below(9);
    deliveries += kind == 0 ? 2 : 1;
    switch (kind) {
    case 0: return "tap " + x() + " " + y();
    case 1: return "press " + x() + " " + y();
    case 2: return "move " + x() + " " + std::to_string(random.between(-20, height + 20));
    case 3: return "release " + std::to_string(random.between(-20, width + 20)) + " " + y();
    case 4: {
        const int steps = random.between(1, 6);
        deliveries += steps + 1;
        const std::string from = x() + " " + y();
        return "drag " + from + " " + x() + " " + y() + " " + std::to_string(steps);
    }
    case 5:
    case 6: return "key " + std::to_string(role_keys[random.below(8)]);
    case 7: {
        // Raw events, with coordinates at the ends of the range; 30 with
        // x or y up to 49 and key events stay out (they could end the run).
        const int types[] = {23, 29, 31, 0, 24, 26, 99};
        return "event " + std::to_string(types[random.below(7)]) + " " + std::to_string(extremes[random.below(7)]) +
               " " + std::to_string(extremes[random.below(7)]);
    }
    default: return "move " + x() + " " + std::to_string(extremes[random.below(7)]);
    }
}

struct StormRow {
    const char *name;
    std::uint64_t seed;
    const char *screen;
    int width, height;
    std::vector<std::string> handlers;
    int events; // every one redraws much of the screen: larger screens get fewer
};

class EventStorm : public testing::TestWithParam<StormRow> {};

TEST_P(EventStorm, EndsCleanly)
{
    const StormRow &row = GetParam();
    Random random(row.seed);
    std::vector<std::string> events;
    int deliveries = 2; // the first event and the exit event
    for (int i = 0; i < row.events; ++i) events.push_back(random_event(random, row.width, row.height, deliveries));
    const std::vector<std::string> handlers = row.handlers;
    const page_test::Outcome outcome =
        page_test::run(page_test::Session().with_events(events).on_screen(row.screen).with_setup([handlers] {
            page_test::set_handlers(handlers);
        }));
    ASSERT_EQ(outcome.exit_status, 0) << outcome.err;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
    const trace::Trace &trace = outcome.trace;
    ASSERT_GT(trace.size(), 6u);
    // Every scripted event arrived, and every one the handlers sent or
    // caused by switching (a show event each).
    std::size_t delivered = 0;
    for (const trace::Line &line : trace.lines()) delivered += line.event;
    const std::size_t caused = trace.calls("SendEvent").size() + trace.calls("SetEventHandler").size();
    EXPECT_EQ(delivered, std::size_t(deliveries) + caused);
    // The run ends in the exit event: the page closes its fonts, or the menu
    // was active and ignores it.
    std::size_t last_event = trace.size() - 1;
    while (last_event > 0 && !trace[last_event].event) --last_event;
    EXPECT_EQ(trace[last_event].integer(0), 22) << trace[last_event].text;
    if (trace[last_event].name == "page_event_handler") {
        EXPECT_EQ(trace.size() - last_event - 1, 6u) << "six fonts closed";
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, EventStorm,
                         testing::Values(StormRow{"Seed1", 1, "", 600, 800, {"Reader", "Other Reader"}, 1500},
                                         StormRow{"Seed2FiveReaders", 2, "", 600, 800, {"A", "B", "C", "D", "E"}, 700},
                                         StormRow{"Seed3EmptyMenu", 3, "", 600, 800, {}, 700},
                                         StormRow{"Seed4LargerScreen", 4, "1072x1448", 1072, 1448, {"Reader"}, 300},
                                         StormRow{"Seed5SmallScreen", 5, "200x160", 200, 160, {"Reader", "X"}, 3000}),
                         [](const auto &test) { return std::string(test.param.name); });

} // namespace
