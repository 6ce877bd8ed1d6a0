// Entry names of ZIP archives as UTF-8, the way libzip's default reading
// (zip_get_name and zip_name_locate with flags 0) gives them, so that the
// hrefs of a package document, which are UTF-8, find the same entries.
// Internal to inkview.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace inkview::services::zip {

// True when the bytes read as UTF-8 by libzip's lenient test: tabs, line
// feeds, carriage returns and the bytes 0x20 to 0x7F as they are, other
// bytes below 0x20 (NUL among them) refused, and above 0x7F a lead byte
// followed by as many continuation bytes as it announces (up to three). The
// test looks at the shape only: overlong forms, surrogates and code points
// past U+10FFFF pass. With nul_as_space, NUL bytes pass as the spaces
// they are read as.
bool is_lenient_utf8(std::span<const std::uint8_t> bytes, bool nul_as_space = false);

// The entry name that libzip gives for the raw name of a central directory
// record, its general purpose flags and its extra fields (already checked
// to be well formed). Every NUL byte reads as a space. Then:
//  - an Info-ZIP Unicode path field (0x7075) of version 1 whose CRC-32 is
//    that of the name, and whose name is not empty and passes
//    is_lenient_utf8, gives the name (only the first such field is
//    looked at);
//  - else a name that passes is_lenient_utf8 is taken as it is, whatever
//    the UTF-8 flag (bit 11) says;
//  - else the name is CP-437 and converted, all 256 bytes mapped to the
//    code page's pictures (0x01 is U+263A, 0x82 is U+00E9).
// The CRC and the tests are those of the name with its NULs as spaces.
// A name whose bytes are taken as they are is returned as a view of raw;
// otherwise it is built in scratch, which is reused from call to call.
std::string_view entry_name(std::span<const std::uint8_t> raw, std::span<const std::uint8_t> extra,
                            std::string &scratch);

// Appends the CP-437 bytes as UTF-8.
void append_cp437(std::string &out, std::span<const std::uint8_t> bytes);

} // namespace inkview::services::zip
