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
#include "support/result.h"

namespace inkview {

// Parses a whole script; the first bad line fails it with
// "events:LINE: what is wrong".
Result<std::vector<Input>> parse_script(std::string_view text);

// Reads the script at path ("-" for standard input) and parses it; a file
// that cannot be read fails with "events:0: cannot read PATH: why".
Result<std::vector<Input>> load_script(const std::string &path);

} // namespace inkview
