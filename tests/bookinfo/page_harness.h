// Runs bookinfo's page on the host device library the way the device does,
// for tests: a child process fills the program-wide records as loading
// would have left them, configures the simulated device (screen size,
// configuration file, event script, trace, snapshot) and enters the event
// loop with page_event_handler; the parent reads back the trace and the
// snapshot. Every run is a fresh process, as every start of the program is.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "inkview_run.h"
#include "trace_reader.h"

namespace page_test {

// The configuration the page is tested with unless a test says otherwise.
inline const std::string french_config = "language = fr\nfiletype.epub = Reader,Other Reader\n";

struct Session {
    std::vector<std::string> events; // event script lines (tap X Y, key K, ...)
    std::string screen;              // "WxH"; empty for the default 600 x 800
    std::string config = french_config;
    // Runs in the child after the known book is filled, to change it.
    std::function<void()> setup;
    bool snapshot = false; // write the display when the program ends

    // Chained settings: Session().on_screen("1072x1448").with_events({...}).
    Session &with_events(std::vector<std::string> lines)
    {
        events = std::move(lines);
        return *this;
    }
    Session &on_screen(std::string size)
    {
        screen = std::move(size);
        return *this;
    }
    Session &with_config(std::string text)
    {
        config = std::move(text);
        return *this;
    }
    Session &with_setup(std::function<void()> change)
    {
        setup = std::move(change);
        return *this;
    }
    Session &with_snapshot()
    {
        snapshot = true;
        return *this;
    }
};

using Image = inkview_test::GrayImage;

struct Outcome {
    int exit_status = -1; // -1: the process did not exit normally
    trace::Trace trace;
    std::string out; // the program's standard output
    std::string err; // and its standard error
    Image snapshot;  // empty unless asked for
};

// The page of a known book: title, two authors, a few details, a two
// paragraph description, the placeholder cover and two reader applications.
void fill_known_book();

// Helpers for setup functions: text into a record's field, a handler list,
// a plain gray cover of the given size (allocated, never released, as a
// device cover is).
void set_text(char *field, std::size_t capacity, const std::string &value);
template <std::size_t N> void set_text(char (&field)[N], const std::string &value) { set_text(field, N, value); }
void set_handlers(const std::vector<std::string> &names);
void set_cover(int width, int height);
void clear_details();

// The page, run on the host library through page_event_handler.
Outcome run(const Session &session);

// The bookinfo program itself with the given arguments.
Outcome run_program(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                    const Session &session);

// Index of the line that delivers the nth (from 0) event to handler with
// that type, or npos.
std::size_t event_line(const trace::Trace &trace, const std::string &handler, int type, int nth = 0);

} // namespace page_test
