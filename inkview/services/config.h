// The configuration record and the pieces of the services that share it.
// Internal to inkview.
#pragma once

#include <chrono>
#include <cstddef>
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
    std::string config_path; // "": no configuration and no handler state
    std::string font_dir;    // the files the SVG helper draws text with ("": the packages')
    // How long a change of the handler state waits for another run's lock.
    std::chrono::milliseconds state_lock_wait{5000};
    // The calls that make a new handler state last; null: fsync and
    // rename. Tests put failing ones here.
    int (*sync_state)(int fd) = nullptr;
    int (*rename_state)(const char *from, const char *to) = nullptr;
    std::vector<std::unique_ptr<InkConfig>> configs;
    std::string config_reason; // why the current configuration is not the whole file, or ""
    std::map<std::pair<std::string, std::string>, std::unique_ptr<FileTypeRecord>> file_types;
};

// Most of a configuration file that is read.
constexpr std::size_t config_size_limit = std::size_t{1} << 20;

// The text of a configuration file: "" when it is missing or cannot be
// opened, and, said on standard error, when it is not a regular file; at
// most config_size_limit bytes, ending on a whole line, when it is larger
// (also said); with the reason why the text is not the whole file, a
// missing file excepted (empty when it is whole).
struct ConfigText {
    std::string text;
    std::string reason;
};
ConfigText read_config_text(const std::string &path);

// Parses a configuration file (read_config_text), keeping its text's reason.
struct LoadedConfig {
    std::unique_ptr<InkConfig> config;
    std::string reason;
};
LoadedConfig load_config(const std::string &path);

// Parses configuration text: "key = value" lines, "#" comment lines and
// blank lines; the last occurrence of a key wins.
std::unique_ptr<InkConfig> parse_config(const std::string &text);

// Reads the configuration file again, as a new run of the device would.
// Records handed out earlier stay valid: they are kept, not freed.
InkConfig *reload_global_config(ServiceState &kept);

// Makes path the device's configuration file and reads it.
InkConfig *use_config_file(ServiceState &kept, const std::string &path);

} // namespace inkview::services
