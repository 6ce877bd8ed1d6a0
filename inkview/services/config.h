// The configuration record and the pieces of the services that share it.
// Internal to inkview.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "services/services.h"

// One parsed configuration file: keys to values, both trimmed.
struct InkConfig {
    std::map<std::string, std::string, std::less<>> values;
};

namespace inkview::services {

// A file-type record and the texts its pointers lead to, kept together.
struct FileTypeRecord {
    std::string extension;
    std::string description;
    std::string icon;
    std::string programs;
    InkFileType record{};
};

// What the services keep for one device. Records handed out stay valid as
// long as the device: every configuration read is kept (the last one is
// current), and one file-type record per extension and program list.
struct ServiceState {
    std::string config_path;
    std::vector<std::unique_ptr<InkConfig>> configs;
    std::map<std::pair<std::string, std::string>, std::unique_ptr<FileTypeRecord>> file_types;
};

// The services' state of the device in use.
ServiceState &service_state();

// Parses a configuration file; a missing or unreadable file is empty.
std::unique_ptr<InkConfig> load_config(const std::string &path);

// Parses configuration text: "key = value" lines, "#" comment lines and
// blank lines; the last occurrence of a key wins.
std::unique_ptr<InkConfig> parse_config(const std::string &text);

// Reads the configuration file again, as a new run of the device would.
// Records handed out earlier stay valid: they are kept, not freed.
InkConfig *reload_global_config();

// Makes path the device's configuration file and reads it.
InkConfig *use_config_file(const std::string &path);

} // namespace inkview::services
