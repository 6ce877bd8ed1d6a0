// Front-ends: where input comes from and where the display is shown. The
// headless front-end replays an event script; the window front-end shows
// the display in a window and turns mouse and keys into events. Which one
// runs is decided once, from the environment. Internal to inkview.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "display/screen.h"

namespace inkview {

// One step of input: an event for the active handler, a snapshot to write,
// or the end of input.
struct Input {
    enum class Kind { event, snapshot, end };
    Kind kind = Kind::end;
    int type = 0;
    int par1 = 0;
    int par2 = 0;
    std::string path; // snapshot file

    static Input event(int type, int par1, int par2)
    {
        Input input;
        input.kind = Kind::event;
        input.type = type;
        input.par1 = par1;
        input.par2 = par2;
        return input;
    }
};

class Frontend {
public:
    virtual ~Frontend() = default;
    // The next input; waits for it in a window.
    virtual Input next() = 0;
    // The display changed inside box.
    virtual void present(const Screen &, const Box &) {}
    // A message box is shown: waits up to timeout ms or a tap in a window.
    virtual void hold_message(int) {}
    // What a window shows, read back as grays row by row; false headless.
    virtual bool shown_pixels(std::vector<std::uint8_t> &, int &, int &) { return false; }
};

// The front-end of this run, made on first use: a window when
// INKVIEW_WINDOW=1, else headless; input from INKVIEW_EVENTS when set.
Frontend &frontend();

// Made by the front-end files.
std::unique_ptr<Frontend> make_headless_frontend(const char *script_path);
std::unique_ptr<Frontend> make_window_frontend(const char *script_path);

} // namespace inkview
