// The configuration record and the pieces of the services that share it.
// Internal to inkview.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "services/services.h"

// One parsed configuration file: keys to values, both trimmed.
struct InkConfig {
    std::map<std::string, std::string, std::less<>> values;
};

namespace inkview::services {

// Parses a configuration file; a missing or unreadable file is empty.
std::unique_ptr<InkConfig> load_config(const std::string &path);

// Parses configuration text: "key = value" lines, "#" comment lines and
// blank lines; the last occurrence of a key wins.
std::unique_ptr<InkConfig> parse_config(const std::string &text);

// Reads the configuration file again, as a new run of the device would.
// Records handed out earlier stay valid: they are kept, not freed.
InkConfig *reload_global_config();

} // namespace inkview::services
