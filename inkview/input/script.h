// Event scripts: the headless device's input, one event a line.
//
//   tap X Y              press and release at (X, Y)
//   press X Y            pointer down       move X Y    pointer move
//   release X Y          pointer up
//   drag X1 Y1 X2 Y2 [STEPS]   press, STEPS evenly spaced moves (1 when
//                        not given) ending at (X2, Y2), release
//   key CODE             a key event       event TYPE P1 P2   any event
//   snapshot FILE.png    writes the display
//   # comment            blank lines and comments are skipped
//
// Internal to inkview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "input/input_source.h"

namespace inkview {

struct ScriptError {
    int line = 0;
    std::string what;
};

// Parses a whole script; on the first bad line gives false and the error.
bool parse_script(std::string_view text, std::vector<Input> &inputs, ScriptError &error);

// Reads the script at path ("-" for standard input) and parses it; on any
// error throws StartError("events:LINE: what is wrong").
std::vector<Input> load_script(const std::string &path);

} // namespace inkview
