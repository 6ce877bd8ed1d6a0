// Launching reader applications: the pieces worth testing on their own.
// Internal to inkview.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace inkview::services {

// The argument vector of an "app.<Name>" command for one book: the command
// split at spaces and tabs (no quoting, no shell), every "%f" replaced by
// the path, which so stays one argument; the path is appended as the last
// argument when no word holds "%f". Empty when the command has no words.
std::vector<std::string> launch_arguments(std::string_view command, const std::string &path);

} // namespace inkview::services
