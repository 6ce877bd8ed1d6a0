// Text in double quotes, escaped so that any bytes print as one line: the
// trace writes its string arguments this way, and the launcher its paths.
// Internal to inkview.
#pragma once

#include <string>
#include <string_view>

namespace inkview {

// \\ \" \n \r \t, \xHH for the other bytes below 0x20 and for 0x7F; every
// other byte (UTF-8 included) as it is.
std::string quoted(std::string_view text);

} // namespace inkview
