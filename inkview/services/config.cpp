// The simulated device's configuration file: where it lies, how it reads.
//
//     # comment
//     language = fr
//     filetype.epub = Reader,Other Reader
//     app.Reader = some-viewer --open %f
//
// Keys and values are trimmed of spaces and tabs; everything after the first
// "=" is the value, "#" included, so that commands keep their text.
#include "services/config.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <vector>

namespace inkview::services {
namespace {

std::string_view trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

void parse_line(std::string_view line, InkConfig &config)
{
    line = trim(line);
    if (line.empty() || line.front() == '#') return;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const std::string_view key = trim(line.substr(0, equals));
    if (key.empty()) return;
    config.values.insert_or_assign(std::string(key), std::string(trim(line.substr(equals + 1))));
}

} // namespace

std::unique_ptr<InkConfig> parse_config(const std::string &text)
{
    auto config = std::make_unique<InkConfig>();
    std::string_view rest(text);
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3); // UTF-8 byte order mark
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        parse_line(rest.substr(0, end), *config);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return config;
}

std::unique_ptr<InkConfig> load_config(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::make_unique<InkConfig>();
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return parse_config(text);
}

std::string config_path()
{
    return service_state().config_path;
}

std::string state_path()
{
    return config_path() + ".state";
}

InkConfig *reload_global_config()
{
    auto &configs = service_state().configs;
    configs.push_back(load_config(config_path()));
    return configs.back().get();
}

InkConfig *use_config_file(const std::string &path)
{
    service_state().config_path = path;
    return reload_global_config();
}

InkConfig *global_config()
{
    if (service_state().configs.empty()) reload_global_config();
    return service_state().configs.back().get();
}

const char *read_string(InkConfig *config, const char *key, const char *deflt)
{
    if (!config || !key) return deflt;
    const auto found = config->values.find(std::string_view(key));
    return found == config->values.end() ? deflt : found->second.c_str();
}

} // namespace inkview::services
